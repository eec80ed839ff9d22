// The note window's caption and frame, apart from painting: the metrics of
// the frame and caption strip, the three boxes of the caption (send status,
// priority, close) and what a click on each does, the caption's text (date,
// title, sender) and how much of it fits, the icons of the send state and
// the priority, and the texts of the caption's tips.
//
// Dates use English names and the C library's time conversions, never the
// locale: a caption reads the same on every desktop.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "console/core/controls/artwork.h"
#include "console/core/controls/geometry.h"
#include "console/core/controls/richtooltip.h"
#include "protocol/noterecord.h"

namespace ostrel {

// The frame's width and height, the caption strip's height below the top
// frame, and the width of each caption box.
struct CaptionMetrics {
  int fx = 4;
  int fy = 4;
  int cy = 16;
  int box = 16;
};
inline constexpr CaptionMetrics kCaptionMetrics;

// The caption font's height for a screen of this many pixels per inch
// upright: 10 points, rounded to the nearest pixel, negative as a logical
// font's character height is.
int CaptionFontHeight(int pixelsPerInchY);

// The boxes in window coordinates, for a window this wide.
struct CaptionBoxes {
  Rect status, priority, close;
};
CaptionBoxes CaptionBoxesFor(int windowWidth, const CaptionMetrics& m = kCaptionMetrics);
// The caption strip: the top frame and the caption below it.
Rect CaptionStrip(int windowWidth, const CaptionMetrics& m = kCaptionMetrics);

// What a left click on the caption means.
enum class CaptionClick {
  Status,    // nothing of its own; moves the window like the rest
  Priority,  // the priority menu (an editable note outside placement mode)
  Close,
  Caption,  // moves the window
};
CaptionClick CaptionClickAt(Point p, int windowWidth, const CaptionMetrics& m = kCaptionMetrics);

// The caption's text, UTF-8: the date of `Time` (UTC) when ShowDate is set
// ("March 05, 2024 - " before a title, "March 05, 2024  " without one), the
// title, then " From : " and the sender with its first letter in upper case
// when there is a sender.
std::string CaptionText(const NoteRecord& note);
// "%B %d, %Y" of the UTC date, in English.
std::string CaptionDate(std::time_t time);
// "%a, %d %b %Y %H:%M:%S" of the local time, in English.
std::string InfoTipDate(std::time_t time);

// How much of a text of `length` characters the caption shows: -1 when the
// whole text is narrower than `available`; otherwise the longest prefix
// whose width plus that of "..." is at most `available` (0 when none, or
// when "..." alone does not fit). `width(k)` measures the first k
// characters; it is asked O(log length) times, so a title of 65,535
// characters costs no more than a short one.
int FitCaption(std::size_t length, int available, int ellipsisWidth, const std::function<int(std::size_t)>& width);
// The width the caption's text may take in a window this wide.
int CaptionTextRoom(int windowWidth, const CaptionMetrics& m = kCaptionMetrics);

// The send states the caption shows.
enum SendStatus { kSendIdle = 0, kSendFrame1 = 1, kSendFrame2 = 2, kSendDelivered = 3, kSendFailed = 4 };
Artwork SendStatusArtwork(int status);
Artwork PriorityArtwork(std::uint32_t priority);

// The caption's tips: the close box's, and the priority box's.
const char* CloseTipText(bool closeDeletes);
std::string PriorityTipText(std::uint32_t priority);

// The information tip over the caption: subject, date and, for a received
// note, sender and recipients; for a sent one, where it went and who could
// not be reached. Labels bold, values plain, in Courier New 9; ";" shown as
// ", ".
std::vector<ToolTipItem> InfoTipItems(const NoteRecord& note);

}  // namespace ostrel
