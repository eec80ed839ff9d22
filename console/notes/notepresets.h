// A note's look: its three colours, the nine presets the appearance dialog
// and the "New Note" page offer, and the preview they both show, whose
// parts each stand for one colour.
#pragma once

#include <array>
#include <string>

#include "console/core/colorref.h"
#include "console/core/controls/geometry.h"

namespace ostrel {

struct NoteColors {
  ColorRef client = 0;
  ColorRef frame = 0;
  ColorRef titleText = 0;
  bool operator==(const NoteColors&) const = default;
};

// The first is the standard set, the profile's defaults.
extern const std::array<NoteColors, 9> kNotePresets;

// The preview, 70 x 57: the frame colour all over, the body's colour in
// the middle, the word "Title" in the title-text colour in its strip.
inline constexpr Size kPreviewSize{70, 57};
inline constexpr Rect kPreviewClient{4, 17, 66, 53};
inline constexpr Rect kPreviewTitleStrip{23, 0, 50, 57};
inline constexpr Point kPreviewTitleAt{23, 2};

enum class PreviewPart { None, Client, TitleText, Frame };
// Which colour a click at a point of the preview changes.
PreviewPart PreviewPartAt(Point p);
ColorRef& ColorOf(NoteColors& colors, PreviewPart part);

}  // namespace ostrel
