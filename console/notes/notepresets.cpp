// The presets and the preview's parts.
#include "console/notes/notepresets.h"

namespace ostrel {

// Each entry lists client, frame and title text, in NoteColors' field order.
const std::array<NoteColors, 9> kNotePresets{{
    {0xD3EAED, 0x63B3BE, 0xFF0000},
    {0x00FF00, 0x00DC00, 0xFF0000},
    {0xC1C1FF, 0x0000FF, 0xFFFFFF},
    {0xC4FFC4, 0x00FF00, 0xFF0000},
    {0xFFCAFF, 0xFF00FF, 0xFF0000},
    {0xBFFFFF, 0x00FFFF, 0xFF0000},
    {0xFFE3AA, 0xC08000, 0xFFFFFF},
    {0xFFB7B7, 0xFF0000, 0xFFFFFF},
    {0xEFCDFE, 0xB103FC, 0xFFFFFF},
}};

// Client is tested before the title strip, so a point in both, such as (30, 30), counts as Client;
// the strip wins only in its part above the client area.
PreviewPart PreviewPartAt(Point p) {
  if (!Rect::At(0, 0, kPreviewSize.width, kPreviewSize.height).Contains(p)) return PreviewPart::None;
  if (kPreviewClient.Contains(p)) return PreviewPart::Client;
  if (kPreviewTitleStrip.Contains(p)) return PreviewPart::TitleText;
  return PreviewPart::Frame;
}

// Gives a reference into `colors` for the caller to assign; None, like Frame, maps to the frame
// colour.
ColorRef& ColorOf(NoteColors& colors, PreviewPart part) {
  switch (part) {
    case PreviewPart::Client:
      return colors.client;
    case PreviewPart::TitleText:
      return colors.titleText;
    default:
      return colors.frame;
  }
}

}  // namespace ostrel
