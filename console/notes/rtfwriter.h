// Writes a note body as the RTF a Windows rich-edit control reads and writes
// itself: the header "\rtf1\ansi\ansicpg1252\deff0\deflang1033", a font
// table (Times New Roman first), a colour table when colours are used,
// "\viewkind4\uc1", then "\pard" and paragraph properties where they change,
// character properties where they change, Windows-1252 text with "\'hh" for
// its upper half and "\uN?" beyond it, rich-edit bullets ("\pntext" and
// "\pn"), and "\par" after every paragraph. Pictures and objects that were
// read keep their groups byte for byte.
#pragma once

#include <string>

#include "console/notes/rtfmodel.h"

namespace ostrel {

std::string WriteRtf(const RtfDocument& document);

}  // namespace ostrel
