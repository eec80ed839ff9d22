// What a note window shows of a body, decided before anything is laid out.
// A body comes from anyone on the network and may be huge or shaped to cost
// more than its size: a million paragraphs, millions of format changes, one
// word of a megabyte, thousands of faces or sizes, indents wider than any
// screen. The filter stands between the reader and the window's document and
// passes on a view whose cost is bounded whatever the body:
//   - at most `budget` units in all: a byte of text 1, a tab or a line
//     break 4, a glyph of Arabic's presentation forms 16, times the square
//     of the size over 10 points when larger; a run 16, and 64 more when its
//     format is new; a paragraph 64; a picture 64, a sixteenth of its shown
//     height and a thousandth of its area in pixels, and a sixteenth of its
//     group's bytes; the rest of the body is not shown. A unit is never more
//     than a line or about 16 pixels of height;
//   - every `checkEvery` units the target is asked whether it has room
//     left (a document laid out much taller than any note stops there);
//   - a paragraph is shown as several blocks of at most `blockChars`
//     characters and `blockRuns` runs, since laying out one block costs more
//     than its length;
//   - a word longer than `foldWordAt` characters gets a place to break
//     (U+200B) every `foldWordAt` characters;
//   - at most `faces` faces and `sizes` sizes, none above `maxHalfPoints`;
//     other text is shown in the default face and size;
//   - indents within `maxIndentTwips` either way;
//   - at most `clusterMarks` combining marks on one character: laying out
//     a character costs the more the more marks it carries, whatever stands
//     between them (the break places above included), so the marks beyond
//     are shown as one U+FFFD;
//   - what the reader passed over (groups nested too deep, pictures too
//     large to read) is left out, and the view says so.
// What is shown is exact when none of this changed anything: only then may
// the window write the body back from what it shows.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <unordered_set>

#include "console/notes/format/rtfreader.h"

namespace ostrel {

struct RtfViewLimits {
  std::size_t budget = 1'280'000;
  std::size_t checkEvery = 32 * 1024;
  std::size_t blockChars = 16 * 1024;
  std::size_t blockRuns = 256;
  std::size_t foldWordAt = 128;
  std::size_t faces = 32;
  std::size_t sizes = 32;
  int maxHalfPoints = 288;  // 144 points
  int maxIndentTwips = 14400;  // ten inches
  std::size_t clusterMarks = 16;
};

// Units of the shown document's cost.
inline constexpr std::size_t kBreakUnits = 4;
inline constexpr std::size_t kRunUnits = 16;
inline constexpr std::size_t kFormatUnits = 64;
inline constexpr std::size_t kParagraphUnits = 64;
inline constexpr std::size_t kPictureUnits = 64;
inline constexpr std::size_t kGroupBytesPerUnit = 16;

// What the filter passes on: the reader's items and paragraph ends, and
// where a paragraph goes on in a block of its own.
class RtfViewTarget : public RtfSink {
 public:
  virtual void BreakBlock() = 0;
  // Whether more may be shown; false ends the view there.
  virtual bool HasRoom() { return true; }
};

class RtfViewFilter final : public RtfSink {
 public:
  RtfViewFilter(RtfViewTarget& target, const RtfViewLimits& limits = {});

  bool Item(RtfInline&& item) override;
  bool EndParagraph(const RtfParagraph& layout) override;
  void LeftOut() override;

  // The end of the body is not shown (the budget ran out).
  bool Truncated() const { return truncated_; }
  // Something of the body before the end is not shown: what the reader
  // passed over, or marks beyond a character's share.
  bool PartLeftOut() const { return leftOut_; }
  // The view is the body as it is: nothing left out or changed.
  bool Exact() const { return exact_ && !truncated_; }
  // The units of what is shown.
  std::size_t Used() const { return used_; }

 private:
  bool Text(RtfText&& run);
  bool Spend(std::size_t units);
  void ShapeFormat(RtfCharFormat& format);
  std::string Shape(std::string_view text);
  void Break();

  RtfViewTarget& target_;
  RtfViewLimits limits_;
  std::size_t used_ = 0;
  std::size_t nextCheck_ = 0;
  bool truncated_ = false;
  bool leftOut_ = false;
  bool exact_ = true;
  // The block being shown: its characters and runs, and the characters
  // since the last place a line may break.
  std::size_t blockChars_ = 0;
  std::size_t blockRuns_ = 0;
  std::size_t word_ = 0;
  // The combining marks on the character shown last, and whether those
  // beyond its share have been shown as U+FFFD.
  std::size_t marks_ = 0;
  bool marksReplaced_ = false;
  std::set<std::string, std::less<>> faces_;
  std::set<int> sizes_;
  // The formats shown so far, by their hash: each new one costs the
  // document a format of its own.
  std::unordered_set<std::size_t> formats_;
};

// Reads the body through the filter into the target; the filter's verdict.
struct RtfViewResult {
  bool exact = true;
  bool truncated = false;
  bool leftOut = false;
  std::size_t units = 0;  // of what is shown
};
RtfViewResult ReadRtfView(std::string_view rtf, RtfViewTarget& target, const RtfViewLimits& limits = {},
                          const RtfLimits& readLimits = {});

}  // namespace ostrel
