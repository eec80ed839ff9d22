// Placing a note that has no place of its own.
#include "console/notes/noteplacement.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace ostrel {
namespace {

constexpr int kStep = NotePlacement::kStep;

bool Meet(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool MeetsAny(const Rect& r, const std::vector<Rect>& others) {
  return std::any_of(others.begin(), others.end(), [&r](const Rect& o) { return Meet(r, o); });
}

// Two notes whose corners are less than a step apart: one caption hides
// the other.
bool CaptionsMeet(Point at, const std::vector<Rect>& notes) {
  return std::any_of(notes.begin(), notes.end(),
                     [at](const Rect& n) { return std::abs(n.left - at.x) < kStep && std::abs(n.top - at.y) < kStep; });
}

// The places a step apart, from the work area's top-left corner, where the
// note lies inside the area (the corner alone for a note larger than it).
// Diagonal d holds the places (i, j) with i - j = d; a run of the cascade
// goes down one diagonal from its top.
class Lattice {
 public:
  Lattice(Size size, const Rect& area)
      : origin_{area.left, area.top},
        columns_(std::max(1, (area.Width() - size.width) / kStep + 1)),
        rows_(std::max(1, (area.Height() - size.height) / kStep + 1)) {}

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  int FirstDiagonal() const { return 1 - rows_; }
  int Diagonals() const { return columns_ + rows_ - 1; }
  int TopOf(int d) const { return std::max(0, -d); }
  int BottomOf(int d) const { return std::min(rows_ - 1, columns_ - 1 - d); }
  Point At(int d, int j) const { return {origin_.x + (d + j) * kStep, origin_.y + j * kStep}; }
  // The diagonal k runs after d, round the lattice.
  int After(int d, int k) const { return FirstDiagonal() + (d - FirstDiagonal() + k) % Diagonals(); }
  // The lattice place at or above the point, as (diagonal, row).
  std::pair<int, int> PlaceOf(Point p) const {
    const int i = std::clamp((p.x - origin_.x) / kStep, 0, columns_ - 1);
    const int j = std::clamp((p.y - origin_.y) / kStep, 0, rows_ - 1);
    return {i - j, j};
  }

 private:
  Point origin_;
  int columns_, rows_;
};

// How far a place falls short of the rules, 0 for none; a place under a
// window that stands above the note is never taken while any other is.
int Shortfall(Point at, Size size, const NoteScene& scene) {
  const Rect r = Rect::At(at.x, at.y, size.width, size.height);
  if (MeetsAny(r, scene.above)) return 3;
  if (MeetsAny(r, scene.keepClear)) return 2;
  if (CaptionsMeet(at, scene.notes) || CaptionsMeet(at, scene.above)) return 1;
  return 0;
}

}  // namespace

Point NotePlacement::Place(Size size, const NoteScene& scene) {
  const Lattice lattice(size, scene.workArea);
  // The cascade goes on a step below the last note placed; it starts at
  // the area's top-left corner.
  int d = 0, j = 0;
  if (last_) {
    std::tie(d, j) = lattice.PlaceOf(*last_);
    if (++j > lattice.BottomOf(d)) {
      d = lattice.After(d, 1);
      j = lattice.TopOf(d);
    }
  }
  std::optional<Point> best;
  int bestShortfall = 4;
  // Every place once, in the cascade's order: the rest of this run, the
  // runs to the right of it, then round from the left to this run's top.
  for (int k = 0; k <= lattice.Diagonals() && bestShortfall > 0; ++k) {
    const int diagonal = lattice.After(d, k);
    const int from = k == 0 ? j : lattice.TopOf(diagonal);
    const int to = k == lattice.Diagonals() ? j - 1 : lattice.BottomOf(diagonal);
    for (int row = from; row <= to && bestShortfall > 0; ++row) {
      const Point at = lattice.At(diagonal, row);
      const int shortfall = Shortfall(at, size, scene);
      if (shortfall < bestShortfall) {
        best = at;
        bestShortfall = shortfall;
      }
    }
  }
  last_ = best.value_or(lattice.At(d, j));
  return *last_;
}

}  // namespace ostrel
