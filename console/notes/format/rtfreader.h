// Reads a note body from RTF: what this console writes, the frame the
// note-posting library puts a caller's text into, the server's alert notes,
// and what a Windows rich-edit control writes ("\plain", "\tab", "\line",
// "\lang", escapes, "{\* ...}" destinations, "\pntext" and "\pn" bullets,
// "\pict", "\object" with "\objdata" and "\result", HYPERLINK fields).
// Pictures and objects keep their whole group for writing back.
//
// The reader hands what it reads to a sink piece by piece, so that a caller
// can show, count or write a body without holding all of it as a model; the
// model itself is one such sink, whose size is capped by what it costs.
//
// The input is outside text: every byte is checked, groups nest only so
// deep, hex and "\binN" data and the model are capped, and input that is
// not well formed (unbalanced groups, a stray "\", "{" or "}" from a
// caller's text pasted in unescaped) ends in the best document that can be
// made of it, never in a failure. What the limits leave out is said to the
// sink. A body that is not RTF at all (a caller's plain text posted as it
// is) is read as the rich-edit control reads it: as lines of text in the
// control's own format.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "console/notes/format/rtfmodel.h"

namespace ostrel {

struct RtfLimits {
  int maxDepth = 128;                          // groups deeper than this are left out
  std::size_t maxPictureBytes = 32u << 20;     // one picture's or object's group
  std::size_t maxTotalBytes = 256u << 20;      // what the model of the whole document costs in memory
};

// Where the reader puts what it reads, in the input's order: the items of a
// paragraph, then the paragraph's end with its layout. A long text comes in
// several runs of the same format. A false return stops the reading.
class RtfSink {
 public:
  virtual ~RtfSink() = default;
  virtual bool Item(RtfInline&& item) = 0;
  // `layout` carries the paragraph's properties; its items are empty.
  virtual bool EndParagraph(const RtfParagraph& layout) = 0;
  // Something of the body was passed over: a group nested deeper than the
  // limit, or a picture or object larger than it.
  virtual void LeftOut() {}
};

// Whether a body is RTF; a body that is not is plain text.
bool IsRtf(std::string_view body);

void ReadRtf(std::string_view rtf, RtfSink& sink, const RtfLimits& limits = {});

// The body as a model: consecutive runs of one format are one run. When
// the model would cost more memory than maxTotalBytes it ends there, the
// paragraph begun included, and `complete` (when given) is false; so it is
// when the limits left something out.
RtfDocument ReadRtf(std::string_view rtf, const RtfLimits& limits = {}, bool* complete = nullptr);

// What one item of the model costs in memory, its own size and what it
// holds; what a paragraph costs beside its items.
std::size_t ModelCost(const RtfInline& item);
inline constexpr std::size_t kParagraphCost = sizeof(RtfParagraph);

// The target of a HYPERLINK field's instruction ("HYPERLINK "url"" with
// the switches Word and rich-edit controls write); empty when it is none.
std::string HyperlinkTarget(std::string_view instruction);

// The bytes of an object group's "{\*\objdata ...}" (hex or "\binN"), at
// most maxBytes of them; empty when it has none.
Bytes ReadObjectData(std::string_view objectGroup, std::size_t maxBytes = RtfLimits{}.maxPictureBytes);

// What must be known to put paragraphs in front of an RTF body without
// reading it through: where its content begins (after its font and colour
// tables), where its tables take more entries, the entries its colour table
// has there, and which font and colour numbers the body uses anywhere.
struct RtfHead {
  std::size_t contentAt = 0;                        // nothing of the body is shown before this
  std::size_t fontTableAt = std::string_view::npos;  // inside the font table, before its first entry
  std::size_t colorTableEnd = std::string_view::npos;  // the colour table's closing "}"
  std::size_t colors = 0;                           // the colour table's entries
  std::vector<bool> fontsUsed;                      // by number, up to kMaxFontNumber
  std::size_t colorsUsed = 0;                       // one more than the highest colour number used
};
inline constexpr long kMaxFontNumber = 1'000'000;
RtfHead ReadRtfHead(std::string_view rtf);

// Where the group that opens at `start` ("{") ends: the index after its "}",
// or npos when it does not end. Escapes and "\binN" data are stepped over.
std::size_t RtfGroupEnd(std::string_view rtf, std::size_t start);

}  // namespace ostrel
