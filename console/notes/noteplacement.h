// NotePlacement: where the console puts a note window that has no place of
// its own (a new note, a received note, a reply or a forward), rather than
// leave it to window managers, which pile notes at one corner, stack a new
// one exactly under an older note that stays on top, or lay them over the
// main window's menus. The note goes
//   - inside the screen's work area (never under a panel),
//   - under no window that stands above it (a note or the history window
//     that stays on top, when the new note does not),
//   - clear of the main window's menu bar and toolbar where there is room,
//   - with its caption clear of every other note's caption,
// cascading: each place a step down and right of the last one placed, a
// new run of the cascade a step to the right once one reaches the area's
// edge. Where no place meets all of this, the rules are given up from the
// last: first the captions, then the menus; a note always lands inside the
// work area. A note whose record has a place keeps it (the store's).
#pragma once

#include <optional>
#include <vector>

#include "console/core/controls/geometry.h"

namespace ostrel {

// What stands on the screen where a note is to go, in screen pixels.
struct NoteScene {
  Rect workArea;
  // The main window's menu bar and toolbar, while the window is shown.
  std::vector<Rect> keepClear;
  // Windows that will stand above the new note.
  std::vector<Rect> above;
  // The other notes shown, which the new note would cover.
  std::vector<Rect> notes;
};

class NotePlacement {
 public:
  // A cascade's step: a note's caption and a little more.
  static constexpr int kStep = 24;

  // The top-left corner of a note of the size; the place is remembered as
  // the last one placed.
  Point Place(Size size, const NoteScene& scene);

 private:
  std::optional<Point> last_;
};

}  // namespace ostrel
