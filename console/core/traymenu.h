// The tray icon's menu as a menu model: its twelve entries with their texts,
// commands and images, the "&Show" submenu of hidden notes, its look, and the
// default command (the double click's, drawn bold). The main frame shows the
// model as the console's own menu or, for tray hosts that draw menus
// themselves, as a plain one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/core/controls/ownermenu.h"
#include "protocol/noterecord.h"

namespace ostrel {

// The commands of the tray menu.
inline constexpr unsigned ID_MY_SYSTEM = 32771;
inline constexpr unsigned ID_ABOUT = 32773;
inline constexpr unsigned ID_NEW_NOTE = 32774;
inline constexpr unsigned ID_SHOW_ALL = 32775;
inline constexpr unsigned ID_HIDE_ALL = 32776;
inline constexpr unsigned ID_QUIT = 32777;
inline constexpr unsigned ID_QUERY = 32778;
inline constexpr unsigned ID_MY_NETWORK = 32782;
inline constexpr unsigned ID_PREFERENCES = 32792;
inline constexpr unsigned ID_TAVROLIX = 32795;
inline constexpr unsigned ID_YOREWIRE = 32826;
// The tray click's command, as an item of the window's menu without a tray:
// every shown note in front.
inline constexpr unsigned ID_NOTES_TO_FRONT = 32829;
// A hidden note's item: this + the note's number. Every note number has
// its command, so that each hidden note can be shown on its own.
inline constexpr unsigned ID_HIDDEN_NOTE_FIRST = 40000;
inline constexpr unsigned ID_HIDDEN_NOTE_LAST = ID_HIDDEN_NOTE_FIRST + 65535;

// The double click's command: the profile value "Default" when it names one
// of the commands a user may pick for it, else New Note.
unsigned DefaultTrayCommand(long profileDefault);

constexpr unsigned HiddenNoteCommand(std::uint16_t number) { return ID_HIDDEN_NOTE_FIRST + number; }
// The note a hidden note's command opens; none for any other command.
std::optional<std::uint16_t> HiddenNoteNumber(unsigned id);
// Whether the command can run as far as the notes go: New Note, Show All,
// Hide All, Notes to Front and a hidden note's command need the note
// windows; any other command does not.
bool NoteCommandAvailable(unsigned id, bool hasNoteWindows);

struct HiddenNote {
  std::uint16_t number = 0;
  std::string title;  // as the note store gives it (already cut to length)
  ColorRef clientColor = DEFAULT_CLIENT_COLOR;  // the note's face in its icon
};

// The menu's look: gutter 14, dark separators, grey disabled text.
void SetTrayMenuLook(OwnerMenuModel& menu);
// The tray's banner with the given text.
COwnerMenuTitle TrayMenuTitle(const char* text);
// One hidden note's item in the "&Show" submenu.
COwnerMenuItem HiddenNoteItem(const HiddenNote& note);

// The whole tray menu. `enabled` says whether a command can run now (every
// command when it is empty); the others are shown disabled.
std::unique_ptr<OwnerMenuModel> BuildTrayMenuModel(const std::vector<HiddenNote>& hiddenNotes,
                                                   unsigned defaultCommand,
                                                   const std::function<bool(unsigned)>& enabled = {});

}  // namespace ostrel
