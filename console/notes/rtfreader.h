// Reads a note body from RTF: what this console writes, the frame the
// note-posting library puts a caller's text into, the server's alert notes,
// and what a Windows rich-edit control writes ("\plain", "\tab", "\line",
// "\lang", escapes, "{\* ...}" destinations, "\pntext" and "\pn" bullets,
// "\pict", "\object" with "\objdata" and "\result"). Pictures and objects
// keep their whole group for writing back.
//
// The input is outside text: every byte is checked, groups nest only so
// deep, hex and "\binN" data and the whole result are capped, and input that
// is not well formed (unbalanced groups, a stray "\", "{" or "}" from a
// caller's text pasted in unescaped) ends in the best document that can be
// made of it, never in a failure.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/notes/rtfmodel.h"

namespace ostrel {

struct RtfLimits {
  int maxDepth = 128;                          // groups deeper than this are left out
  std::size_t maxPictureBytes = 32u << 20;     // one picture's or object's group
  std::size_t maxTotalBytes = 256u << 20;      // text and groups of the whole document
};

RtfDocument ReadRtf(std::string_view rtf, const RtfLimits& limits = {});

// The bytes of an object group's "{\*\objdata ...}" (hex or "\binN"), at
// most maxBytes of them; empty when it has none.
Bytes ReadObjectData(std::string_view objectGroup, std::size_t maxBytes = RtfLimits{}.maxPictureBytes);

// Where the group that opens at `start` ("{") ends: the index after its "}",
// or npos when it does not end. Escapes and "\binN" data are stepped over.
std::size_t RtfGroupEnd(std::string_view rtf, std::size_t start);

}  // namespace ostrel
