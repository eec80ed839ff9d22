// CNoteWindows: the factory the note store makes its windows with; each
// window it makes is a CNoteWnd over the host it was given.
#pragma once

#include <optional>

#include "console/notes/gui/notewindowhost.h"
#include "console/notes/notewindow.h"

namespace ostrel {

// Makes CNoteWnd windows for the store.
class CNoteWindows final : public NoteWindowFactory {
 public:
  explicit CNoteWindows(NoteWindowHost host) : host_(std::move(host)) {}
  INoteWindow* Create(const std::optional<NoteRect>& at, int width, int height) override;
  NoteWindowHost& Host() { return host_; }

 private:
  NoteWindowHost host_;
};

}  // namespace ostrel
