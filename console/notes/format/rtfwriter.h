// Writes a note body as the RTF a Windows rich-edit control reads and writes
// itself: the header "\rtf1\ansi\ansicpg1252\deff0\deflang1033", a font
// table (Times New Roman first), a colour table when colours are used,
// "\viewkind4\uc1", then "\pard" and paragraph properties where they change,
// character properties where they change, Windows-1252 text with "\'hh" for
// its upper half and "\uN?" beyond it, rich-edit bullets ("\pntext" and
// "\pn"), links as HYPERLINK fields ("{\field{\*\fldinst HYPERLINK "url"}
// {\fldrslt text}}"), and "\par" after every paragraph. Pictures and objects
// that were read keep their groups byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "console/notes/format/rtfmodel.h"
#include "console/notes/format/rtfreader.h"

namespace ostrel {

std::string WriteRtf(const RtfDocument& document);

// The paragraphs of `front` followed by the body `rtf`, every byte of it:
// the front goes in as a group of its own in front of the body's content,
// and its faces and colours into the body's tables under numbers the body
// does not use, so that the body is never read through the limits of a
// model or a view. A body that is not RTF is written as RTF behind them.
std::string PrependToRtf(const RtfDocument& front, std::string_view rtf);

}  // namespace ostrel
