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

#include "console/notes/rtfmodel.h"
#include "console/notes/rtfreader.h"

namespace ostrel {

std::string WriteRtf(const RtfDocument& document);

// The paragraphs of `front` followed by the body `rtf`, written as one body
// without holding the body as a model: the body is read twice, once for
// its fonts and colours, once for its content, so that a body of any size
// goes through in memory that grows only with what is written.
std::string PrependToRtf(const RtfDocument& front, std::string_view rtf, const RtfLimits& limits = {});

}  // namespace ostrel
