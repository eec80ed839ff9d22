// The note store's window factory.
#include "console/notes/gui/notewindows.h"

#include "console/notes/gui/notewnd.h"

namespace ostrel {

INoteWindow* CNoteWindows::Create(const std::optional<NoteRect>& at, int width, int height) {
  auto* window = new CNoteWnd(host_);
  window->Create(at, width, height);
  return window;
}

}  // namespace ostrel
