// CNoteWindows: the factory the note store makes its windows with; each
// window it makes is a CNoteWnd over the host it was given, and all of them
// hold their bodies within one memory budget (console/notes/notememory.h):
// the host's, or one the factory makes. A window the store gives no place
// (a new note, a received one, a reply or a forward) is placed here by the
// console's own rules (noteplacement.h) against what stands on the screen,
// and so told to the window manager as a place the user asked for; under
// Wayland the compositor places it.
#pragma once

#include <memory>
#include <optional>

#include "console/notes/gui/notewindowhost.h"
#include "console/notes/notememory.h"
#include "console/notes/noteplacement.h"
#include "console/notes/notewindow.h"

namespace ostrel {

// Makes CNoteWnd windows for the store.
class CNoteWindows final : public NoteWindowFactory {
 public:
  explicit CNoteWindows(NoteWindowHost host) : host_(std::move(host)) {
    if (!host_.memory) host_.memory = std::make_shared<NoteMemory>();
  }
  INoteWindow* Create(const std::optional<NoteRect>& at, int width, int height) override;
  NoteWindowHost& Host() { return host_; }

 private:
  std::optional<NoteRect> PlaceFor(int width, int height);

  NoteWindowHost host_;
  NotePlacement placement_;
};

// What stands on the screen for a new note: the work area of the screen the
// user works on, the main window's menu bar and toolbars (where they will
// be when it comes back maximized, while it is put away), and the console's
// tool windows shown (notes, the history window), those that stay on top
// standing above the new note.
NoteScene SceneOnTheScreen(const QWidget* mainWindow);

}  // namespace ostrel
