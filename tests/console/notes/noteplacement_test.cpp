// Where a note without a place of its own goes: a cascade inside the work
// area, under no window that stays above it, clear of the main window's
// menus and of the other notes' captions where there is room.
#include "console/notes/noteplacement.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

constexpr int kStep = NotePlacement::kStep;
constexpr Size kNote{200, 200};
// A 1280 x 800 screen with a panel of 30 along its bottom.
constexpr Rect kArea{0, 0, 1280, 770};

Rect NoteAt(Point p, Size size = kNote) { return Rect::At(p.x, p.y, size.width, size.height); }

NoteScene Scene(Rect area, std::vector<Rect> keepClear = {}, std::vector<Rect> above = {},
                std::vector<Rect> notes = {}) {
  return {area, std::move(keepClear), std::move(above), std::move(notes)};
}

bool Inside(const Rect& r, const Rect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

bool Meet(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Notes placed one after another on an empty screen cascade from the work
// area's corner (a panel at the top moves it), and once a run reaches the
// area's bottom the next run starts at the top, a step to the right.
TEST(NotePlacement, NotesCascadeFromTheWorkAreasCornerRunAfterRun) {
  NotePlacement placement;
  const Rect area{0, 26, 1280, 800};  // a panel along the top
  EXPECT_EQ(placement.Place(kNote, Scene(area)), (Point{0, 26}));
  EXPECT_EQ(placement.Place(kNote, Scene(area)), (Point{kStep, 26 + kStep}));
  EXPECT_EQ(placement.Place(kNote, Scene(area)), (Point{2 * kStep, 26 + 2 * kStep}));

  // The run holds as many places as fit above the area's bottom.
  NotePlacement runs;
  const int perRun = (kArea.Height() - kNote.height) / kStep + 1;
  Point last{};
  for (int i = 0; i < perRun; ++i) last = runs.Place(kNote, Scene(kArea));
  EXPECT_EQ(last, (Point{(perRun - 1) * kStep, (perRun - 1) * kStep}));
  EXPECT_LE(NoteAt(last).bottom, kArea.bottom);
  EXPECT_EQ(runs.Place(kNote, Scene(kArea)), (Point{kStep, 0}));
  EXPECT_EQ(runs.Place(kNote, Scene(kArea)), (Point{2 * kStep, kStep}));
}

// With the main window shown, its menu bar and toolbar stay clear: the
// cascade starts below them.
TEST(NotePlacement, TheMainWindowsMenusStayClear) {
  NotePlacement placement;
  NoteScene scene = Scene(kArea, {Rect{0, 0, 1280, 22}, Rect{0, 22, 1280, 84}});
  const Point first = placement.Place(kNote, scene);
  EXPECT_EQ(first, (Point{4 * kStep, 4 * kStep}));
  for (const Rect& menu : scene.keepClear) EXPECT_FALSE(Meet(NoteAt(first), menu));
  // Where the menus leave no room (a tall toolbar), the note still goes
  // inside the area.
  NotePlacement crowded;
  const Point at = crowded.Place(kNote, Scene(kArea, {Rect{0, 0, 1280, 700}}));
  EXPECT_TRUE(Inside(NoteAt(at), kArea));
}

// A note that stays on top is never over the new note: the new one goes
// where nothing covers it, the cascade's next free place.
TEST(NotePlacement, NothingThatStaysAboveCoversTheNewNote) {
  NotePlacement placement;
  const Rect onTop = NoteAt({0, 0});
  NoteScene scene = Scene(kArea, {}, {onTop});
  const Point at = placement.Place(kNote, scene);
  EXPECT_FALSE(Meet(NoteAt(at), onTop));
  EXPECT_TRUE(Inside(NoteAt(at), kArea));
  EXPECT_EQ(at, (Point{9 * kStep, 9 * kStep}));  // down its first run, past the note's bottom

  // Stay-on-top windows over all of the area but one corner: that corner.
  NotePlacement corner;
  NoteScene covered = Scene(kArea, {}, {Rect{0, 0, 1280, 552}, Rect{0, 552, 1080, 770}});
  EXPECT_EQ(corner.Place(kNote, covered), (Point{1080, 552}));
}

// The cascade never puts a note's caption over another's: a place whose
// corner is less than a step from another note's is passed over.
TEST(NotePlacement, CaptionsStayClearOfEachOther) {
  NotePlacement placement;
  NoteScene scene = Scene(kArea, {}, {}, {NoteAt({0, 0}), NoteAt({kStep + 5, kStep + 3})});
  const Point at = placement.Place(kNote, scene);
  EXPECT_EQ(at, (Point{3 * kStep, 3 * kStep}));
}

// Whatever stands on the screen, the note lands inside the work area; a
// note larger than the area at its corner.
TEST(NotePlacement, TheNoteLandsInsideTheWorkArea) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> x(-100, 1300), y(-100, 900), side(30, 500);
  NotePlacement placement;
  for (int round = 0; round < 200; ++round) {
    NoteScene scene = Scene(kArea);
    for (int i = 0; i < round % 12; ++i) {
      scene.above.push_back(Rect::At(x(random), y(random), side(random), side(random)));
      scene.notes.push_back(Rect::At(x(random), y(random), side(random), side(random)));
    }
    scene.keepClear.push_back(Rect{0, 0, 1280, side(random) / 4});
    const Size size{side(random), side(random)};
    const Point at = placement.Place(size, scene);
    EXPECT_TRUE(Inside(NoteAt(at, size), kArea)) << round << ": " << at.x << "," << at.y;
  }
  NotePlacement large;
  EXPECT_EQ(large.Place({2000, 1000}, Scene(Rect{10, 20, 1280, 800})), (Point{10, 20}));
}

}  // namespace
}  // namespace ostrel
