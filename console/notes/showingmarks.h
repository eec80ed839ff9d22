// The notes whose windows are being shown, in a small file of their own
// beside "PostData" ("PostData.showing"), so that a note that crashes or
// stalls the console while it is shown is known at the next start, which
// keeps it hidden instead of showing it again. A note is marked before its
// window opens and cleared once the window has shown it (or is gone). The
// file is replaced whole at each change, so a kill leaves the old list or
// the new; it is removed when no note is being shown. "PostData" keeps the
// form the Windows consoles read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

inline constexpr char kShowingMarksFile[] = "PostData.showing";

class ShowingMarks {
 public:
  // No path: nothing is marked (a store without a file of its own).
  explicit ShowingMarks(std::string path = {}) : path_(std::move(path)) {}

  // The notes a console left marked when it ended: one number a line;
  // anything else in the file is passed over.
  std::vector<std::uint16_t> Left() const;
  // Marks the notes before their windows open; false when the mark cannot
  // be written (the notes are shown all the same).
  bool Mark(const std::vector<std::uint16_t>& numbers);
  // The note has been shown, or its window is gone.
  void Clear(std::uint16_t number) { Clear(std::vector<std::uint16_t>{number}); }
  // These notes have been shown: one write for them all.
  void Clear(const std::vector<std::uint16_t>& numbers);
  // No note is being shown (the console ends in order, or has just started).
  void ClearAll();
  bool IsMarked(std::uint16_t number) const;

 private:
  bool Write();

  std::string path_;
  std::vector<std::uint16_t> marked_;
};

}  // namespace ostrel
