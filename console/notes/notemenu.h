// The note window's menus as menu models: the body's context menu, built
// from the note's flags, the window's mode and what is selected; the
// caption's priority menu; and the toolbar's smiley menu.
#pragma once

#include <cstdint>
#include <memory>

#include "console/core/controls/ownermenu.h"

namespace ostrel {

// What the body's selection is, for its menu.
enum class NoteSelection {
  Empty,
  Text,       // anything but exactly one picture or object
  OneObject,  // exactly one picture or embedded object, alone
};

// The window's modes.
inline constexpr int kNoteModePlain = 0;
inline constexpr int kNoteModeReply = 1;
inline constexpr int kNoteModeForward = 2;

struct NoteMenuState {
  std::uint32_t flags = 0;  // the record's Flags
  int mode = kNoteModePlain;
  bool sample = false;  // the no-clutter sample note: no menu at all
  bool stayOnTop = false;
  bool showTools = false;
  ColorRef banner = 0x00FF00;  // the banners' colour at the bottom: the note's body colour
  NoteSelection selection = NoteSelection::Empty;
  bool canPaste = false;
  bool canUndo = false;
};

// None for the sample note.
std::unique_ptr<OwnerMenuModel> BuildNoteMenu(const NoteMenuState& state);

// The caption's priority menu, its banner fading from the note's frame colour.
std::unique_ptr<OwnerMenuModel> BuildPriorityMenu(ColorRef frameColor);

// The sixteen smileys in two columns of eight, without texts.
std::unique_ptr<OwnerMenuModel> BuildSmileyMenu();

}  // namespace ostrel
