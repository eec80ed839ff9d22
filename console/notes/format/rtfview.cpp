// The filter between the RTF reader and a note window's document.
#include "console/notes/format/rtfview.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr char kZeroWidthSpace[] = "\xE2\x80\x8B";
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Where a line may break: blanks, a hyphen, a zero-width space, and the
// scripts written without blanks (CJK and after), which break anywhere.
bool IsBreak(long cp) {
  return cp == ' ' || cp == '\t' || cp == '\n' || cp == '-' || cp == 0x200B || cp == 0xAD || cp >= 0x2E80 ||
         (cp >= 0x0E00 && cp < 0x0E80);
}

// What a character is to the marks that follow it: a character they
// combine with, a mark, or neither (a joiner, a selector, a break place:
// marks reach past it to the character before).
enum class Combining { Base, Mark, Transparent };
Combining CombiningOf(long cp) {
  if (cp < 0x300) return cp == 0xAD ? Combining::Transparent : Combining::Base;
  const auto c = static_cast<UChar32>(cp);
  const std::int8_t type = u_charType(c);
  if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK)
    return Combining::Mark;
  return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ? Combining::Transparent : Combining::Base;
}

std::size_t HashOf(const RtfCharFormat& f) {
  std::size_t h = std::hash<std::string>()(f.face) ^ std::hash<std::string>()(f.link) * 31;
  h = h * 1000003 ^ static_cast<std::size_t>(f.halfPoints);
  h = h * 1000003 ^ (f.color ? static_cast<std::size_t>(*f.color) + 1 : 0);
  return h * 1000003 ^ (f.bold | f.italic << 1 | f.underline << 2);
}

// What a byte of text costs, in 400ths of a unit: larger type takes more
// lines for as much text.
constexpr std::size_t kWeightScale = 400;
std::size_t ByteWeight(const RtfCharFormat& f) {
  const std::size_t hp = static_cast<std::size_t>(std::max(f.halfPoints, 20));
  return hp * hp;
}

// What a character costs beside its size: its bytes; a tab or a line
// break, which may take a line of its own, more; and the presentation forms
// of Arabic, each a glyph as wide as a word and slow to shape, as much as a
// run.
std::size_t CharUnits(long cp, std::size_t bytes) {
  if (cp == '\t' || cp == '\n') return kBreakUnits;
  if ((cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF)) return kRunUnits;
  return bytes;
}

// What a picture or object costs for the room it takes on the screen.
std::size_t PictureUnits(const RtfInline& item) {
  const RtfPicture* pic = std::holds_alternative<RtfPicture>(item) ? &std::get<RtfPicture>(item)
                          : std::get<RtfObject>(item).picture ? &*std::get<RtfObject>(item).picture
                                                              : nullptr;
  std::size_t width = 96, height = 32;
  if (pic) {
    constexpr int kTwipsPerPixel = 15, kLargest = 2048;
    width = static_cast<std::size_t>(std::clamp(pic->goalWidth > 0 ? pic->goalWidth / kTwipsPerPixel : pic->width, 0, kLargest));
    height = static_cast<std::size_t>(std::clamp(pic->goalHeight > 0 ? pic->goalHeight / kTwipsPerPixel : pic->height, 0, kLargest));
  }
  return kPictureUnits + height / 16 + width * height / 1024;
}

// The bytes of the character at i (a broken byte alone), and its code point.
std::size_t NextChar(std::string_view s, std::size_t i, long& cp) {
  std::size_t next = i;
  cp = DecodeUtf8(s, next);
  return cp < 0 ? i + 1 : next;
}

}  // namespace

RtfViewFilter::RtfViewFilter(RtfViewTarget& target, const RtfViewLimits& limits)
    : target_(target), limits_(limits), nextCheck_(limits.checkEvery) {}

bool RtfViewFilter::Spend(std::size_t units) {
  if (truncated_ || used_ + units > limits_.budget) {
    truncated_ = true;
    return false;
  }
  used_ += units;
  if (used_ >= nextCheck_) {
    nextCheck_ = used_ + limits_.checkEvery;
    if (!target_.HasRoom()) {
      truncated_ = true;
      return false;
    }
  }
  return true;
}

void RtfViewFilter::Break() {
  target_.BreakBlock();
  blockChars_ = blockRuns_ = word_ = 0;
  exact_ = false;
}

namespace {

// A value other than the default is shown while the set of those shown
// has room for it; else the default is.
template <typename Set, typename Value>
bool Admit(Set& shown, std::size_t most, Value& value, const Value& byDefault) {
  if (value == byDefault || shown.count(value)) return true;
  if (shown.size() < most) return shown.insert(value), true;
  value = byDefault;
  return false;
}

}  // namespace

void RtfViewFilter::ShapeFormat(RtfCharFormat& f) {
  static const RtfCharFormat kDefault;
  if (f.halfPoints > limits_.maxHalfPoints) {
    f.halfPoints = limits_.maxHalfPoints;
    exact_ = false;
  }
  if (!Admit(faces_, limits_.faces, f.face, kDefault.face)) exact_ = false;
  if (!Admit(sizes_, limits_.sizes, f.halfPoints, kDefault.halfPoints)) exact_ = false;
}

// Puts in break places in long words, and shows the marks beyond a
// character's share as one U+FFFD.
std::string RtfViewFilter::Shape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    long cp = 0;
    std::size_t next = NextChar(text, i, cp);
    const Combining part = CombiningOf(cp);
    if (part == Combining::Base) {
      marks_ = 0;
      marksReplaced_ = false;
    } else if (part == Combining::Mark && ++marks_ > limits_.clusterMarks) {
      if (!marksReplaced_) {
        out += kReplacement;
        marksReplaced_ = true;
        exact_ = false;
        leftOut_ = true;
      }
      i = next;
      continue;
    }
    if (IsBreak(cp)) {
      word_ = 0;
    } else if (++word_ > limits_.foldWordAt) {
      out += kZeroWidthSpace;
      word_ = 1;
      exact_ = false;
    }
    out.append(text.substr(i, next - i));
    i = next;
  }
  return out;
}

bool RtfViewFilter::Text(RtfText&& run) {
  ShapeFormat(run.format);
  if (formats_.insert(HashOf(run.format)).second && !Spend(kFormatUnits)) return false;
  std::string_view rest = run.text;
  while (!rest.empty()) {
    if (blockRuns_ >= limits_.blockRuns || blockChars_ >= limits_.blockChars) {
      if (!Spend(kParagraphUnits)) return false;
      Break();
    }
    if (!Spend(kRunUnits)) return false;
    ++blockRuns_;
    // As much as the block holds and the budget pays for, in pieces of no
    // more than a check's worth.
    const std::size_t units = limits_.budget - used_;
    const std::size_t piece = std::min(units, limits_.checkEvery);
    const std::size_t weight = ByteWeight(run.format);
    std::size_t bytes = 0, cost = 0;
    bool paid = true;
    while (bytes < rest.size() && blockChars_ < limits_.blockChars) {
      long cp = 0;
      std::size_t next = NextChar(rest, bytes, cp);
      const std::size_t more = CharUnits(cp, next - bytes) * weight;
      if (cost + more > piece * kWeightScale) {
        paid = cost + more <= units * kWeightScale;
        break;
      }
      bytes = next;
      cost += more;
      ++blockChars_;
    }
    if (bytes > 0 && !Spend((cost + kWeightScale - 1) / kWeightScale)) return false;
    if (bytes > 0) target_.Item(RtfText{run.format, Shape(rest.substr(0, bytes))});
    rest.remove_prefix(bytes);
    if (!paid) {
      truncated_ = true;
      return false;
    }
  }
  return true;
}

bool RtfViewFilter::Item(RtfInline&& item) {
  if (truncated_) return false;
  if (RtfText* run = std::get_if<RtfText>(&item)) return Text(std::move(*run));
  const std::string& group = std::holds_alternative<RtfPicture>(item) ? std::get<RtfPicture>(item).group
                                                                      : std::get<RtfObject>(item).group;
  if (blockRuns_ >= limits_.blockRuns || blockChars_ >= limits_.blockChars) {
    if (!Spend(kParagraphUnits)) return false;
    Break();
  }
  if (!Spend(PictureUnits(item) + group.size() / kGroupBytesPerUnit)) return false;
  ++blockRuns_;
  ++blockChars_;
  word_ = 0;
  marks_ = 0;
  marksReplaced_ = false;
  target_.Item(std::move(item));
  return true;
}

bool RtfViewFilter::EndParagraph(const RtfParagraph& layout) {
  RtfParagraph shown = layout;
  const int most = limits_.maxIndentTwips;
  shown.leftIndent = std::clamp(layout.leftIndent, -most, most);
  shown.firstIndent = std::clamp(layout.firstIndent, -most, most);
  if (shown.leftIndent != layout.leftIndent || shown.firstIndent != layout.firstIndent) exact_ = false;
  blockChars_ = blockRuns_ = word_ = marks_ = 0;
  marksReplaced_ = false;
  // The paragraph begun ends in any case; a paragraph past the budget stops the reading.
  bool paid = Spend(kParagraphUnits);
  target_.EndParagraph(shown);
  return paid;
}

void RtfViewFilter::LeftOut() {
  leftOut_ = true;
  exact_ = false;
}

RtfViewResult ReadRtfView(std::string_view rtf, RtfViewTarget& target, const RtfViewLimits& limits,
                          const RtfLimits& readLimits) {
  RtfViewFilter filter(target, limits);
  ReadRtf(rtf, filter, readLimits);
  return {filter.Exact(), filter.Truncated(), filter.PartLeftOut(), filter.Used()};
}

}  // namespace ostrel
