// The note caption's geometry, text and tips.
#include "console/notes/notecaption.h"

#include <cstdio>

#include "console/core/pclist.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

// Indexed by tm_mon, 0 to 11.
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Indexed by tm_wday, where 0 is Sunday.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// The first three letters of the month name, for example 8 gives "Sep".
std::string ShortMonth(int month) { return std::string(kMonths[month]).substr(0, 3); }

// A list as the tip shows it.
std::string Listed(const std::string& list) {
  std::string shown;
  // The list is converted to UTF-8 first, then each ";" is replaced, so "a;b;" shows as "a, b, ".
  for (char c : Cp1252ToUtf8(list)) shown += c == ';' ? std::string(", ") : std::string(1, c);
  return shown;
}

void Line(ToolTipTool& tip, const char* label, const std::string& value, bool first = false) {
  tip.AddBold(true);
  // Every line except the first starts with a newline. The label is bold and the value plain.
  tip.AddText(std::string(first ? "" : "\n") + label);
  tip.AddBold(false);
  tip.AddText(value);
}

}  // namespace

int CaptionFontHeight(int pixelsPerInchY) {
  // 10 x dpi / 72, rounded half away from zero.
  const long long scaled = 10LL * pixelsPerInchY;
  return -static_cast<int>((scaled + (scaled >= 0 ? 36 : -36)) / 72);
}

CaptionBoxes CaptionBoxesFor(int w, const CaptionMetrics& m) {
  // With the default metrics and a width of 200, status is {4,4,20,20}, priority {164,4,180,20}
  // and close {180,4,196,20}: status sits at the left and the other two at the right.
  const int top = m.fy, bottom = m.fy + m.cy;
  return {{m.fx, top, m.fx + m.box, bottom},
          {w - m.fx - 2 * m.box, top, w - m.fx - m.box, bottom},
          {w - m.fx - m.box, top, w - m.fx, bottom}};
}

// The strip spans the whole width and runs from the top down to fy+cy, which is 20 with the
// defaults.
Rect CaptionStrip(int w, const CaptionMetrics& m) { return {0, 0, w, m.fy + m.cy}; }

CaptionClick CaptionClickAt(Point p, int w, const CaptionMetrics& m) {
  CaptionBoxes boxes = CaptionBoxesFor(w, m);
  // The boxes are tested in order; a point in none of them counts as the caption.
  if (boxes.status.Contains(p)) return CaptionClick::Status;
  if (boxes.priority.Contains(p)) return CaptionClick::Priority;
  if (boxes.close.Contains(p)) return CaptionClick::Close;
  return CaptionClick::Caption;
}

std::string CaptionDate(std::time_t time) {
  std::tm tm{};
  // A failed conversion gives an empty string.
  if (!gmtime_r(&time, &tm)) return {};
  return std::string(kMonths[tm.tm_mon]) + " " + TwoDigits(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900);
}

std::string InfoTipDate(std::time_t time) {
  std::tm tm{};
  // Uses local time, unlike CaptionDate.
  if (!localtime_r(&time, &tm)) return {};
  return std::string(kDays[tm.tm_wday]) + ", " + TwoDigits(tm.tm_mday) + " " + ShortMonth(tm.tm_mon) + " " +
         std::to_string(tm.tm_year + 1900) + " " + TwoDigits(tm.tm_hour) + ":" + TwoDigits(tm.tm_min) + ":" +
         TwoDigits(tm.tm_sec);
}

std::string CaptionText(const NoteRecord& note) {
  std::string text;
  // With no title, the date is followed by two spaces instead of " - ".
  if (note.ShowDate) text = CaptionDate(note.Time) + (note.Title.empty() ? "  " : " - ");
  text += Cp1252ToUtf8(note.Title);
  if (!note.Sender.empty()) text += " From : " + Cp1252ToUtf8(CapitalisedPcName(note.Sender));
  return text;
}

int FitCaption(std::size_t length, int available, int ellipsisWidth, const std::function<int(std::size_t)>& width) {
  // The test is strict, so a text exactly as wide as `available` is still cut.
  if (width(length) < available) return -1;
  if (ellipsisWidth >= available) return 0;
  // The widths of longer prefixes never shrink: the longest that fits is
  // found by halving.
  std::size_t fits = 0, tooLong = length;
  while (tooLong - fits > 1) {
    std::size_t mid = fits + (tooLong - fits) / 2;
    if (width(mid) + ellipsisWidth <= available)
      fits = mid;
    else
      tooLong = mid;
  }
  return static_cast<int>(fits);
}

// The room is the width minus both side frames, the three boxes and 12 more pixels: 200 -
// (8+48+12) = 132.
int CaptionTextRoom(int w, const CaptionMetrics& m) { return w - (2 * m.fx + 3 * m.box + 12); }

Artwork SendStatusArtwork(int status) {
  switch (status) {
    case kSendFrame1:
      return Artwork::CaptionSending1;
    case kSendFrame2:
      return Artwork::CaptionSending2;
    case kSendDelivered:
      return Artwork::SmileyFirst;
    case kSendFailed:
      // Failed uses the artwork that follows SmileyFirst in Artwork's order. Idle and any unknown
      // state fall to the default.
      return static_cast<Artwork>(static_cast<int>(Artwork::SmileyFirst) + 1);
    default:
      return Artwork::MenuNewNote;
  }
}

Artwork PriorityArtwork(std::uint32_t priority) {
  switch (priority) {
    // Priority 0 is low and 2 is high. 1 and any other value are normal.
    case 0:
      return Artwork::CaptionPriorityLow;
    case 2:
      return Artwork::CaptionPriorityHigh;
    default:
      return Artwork::CaptionPriorityNormal;
  }
}

const char* CloseTipText(bool closeDeletes) { return closeDeletes ? "Delete Note" : "Hide Note"; }

std::string PriorityTipText(std::uint32_t priority) {
  static const char* const kNames[] = {" : Low", " : Normal", " : High"};
  // The bounds check makes priority 3 and above give a bare "Priority".
  return std::string("Priority") + (priority < 3 ? kNames[priority] : "");
}

std::vector<ToolTipItem> InfoTipItems(const NoteRecord& note) {
  ToolTipTool tip;
  tip.AddFaceName("Courier New");
  tip.AddFontSize(9);
  Line(tip, "   Subject : ", Cp1252ToUtf8(note.Title), true);
  Line(tip, "      Date : ", InfoTipDate(note.Time));
  // A received note's lines take precedence over the sent ones. Its To line is always added, even
  // when empty. The sender is lower-cased before capitalising.
  if (note.Flags & NOTE_RECEIVED) {
    Line(tip, "      From : ", Cp1252ToUtf8(CapitalisedPcName(AsciiLowerCopy(note.Sender))));
    Line(tip, "        To : ", Listed(note.ReceivedTo));
    if (!note.ReceivedCc.empty()) Line(tip, "        Cc : ", Listed(note.ReceivedCc));
  } else if ((note.Flags & NOTE_SENT) && !note.SentTo.empty()) {
    Line(tip, "        To : ", Listed(note.SentTo));
    if (!note.SentCc.empty()) Line(tip, "        Cc : ", Listed(note.SentCc));
    if (!note.FailedTo.empty()) Line(tip, " Failed To : ", Listed(note.FailedTo));
    if (!note.FailedCc.empty()) Line(tip, " Failed Cc : ", Listed(note.FailedCc));
  }
  return tip.m_items;
}

}  // namespace ostrel
