// A note body as the console keeps it between RTF and the screen: paragraphs
// of text runs, pictures and embedded objects. Pictures and objects read
// from RTF keep their group's bytes, so that a note forwarded or replied to
// carries them to Windows recipients unchanged; the console never runs an
// object, it only shows its picture or its class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/core/colorref.h"
#include "protocol/bytes.h"

namespace ostrel {

struct RtfCharFormat {
  std::string face = "Times New Roman";  // UTF-8
  int halfPoints = 20;                   // 10 points
  std::optional<ColorRef> color;         // none: the automatic colour
  bool bold = false;
  bool italic = false;
  bool underline = false;
  // The target of the hyperlink the text is shown for (UTF-8); empty when
  // the text is no link. Kept in RTF as a HYPERLINK field.
  std::string link;
  bool operator==(const RtfCharFormat&) const = default;
};

// The longest link target kept; a longer one is read and written as text.
inline constexpr std::size_t kMaxLinkBytes = 2048;

// Text in UTF-8: "\t" is a tab, "\n" a line break inside the paragraph.
struct RtfText {
  RtfCharFormat format;
  std::string text;
  bool operator==(const RtfText&) const = default;
};

enum class RtfPictureKind { Dib, Bmp, Png, Jpeg, Metafile, Enhanced, Other };

struct RtfPicture {
  RtfPictureKind kind = RtfPictureKind::Other;
  int width = 0, height = 0;          // in pixels (\picw, \pich)
  int goalWidth = 0, goalHeight = 0;  // in twips (\picwgoal, \pichgoal)
  Bytes data;                         // the picture's bytes as the group holds them
  // The whole "{\pict ...}" group as read; empty for a picture made here,
  // which the writer writes from the fields above.
  std::string group;
  bool operator==(const RtfPicture&) const = default;
};

struct RtfObject {
  std::string className;              // "\objclass", e.g. "Package"
  std::optional<RtfPicture> picture;  // what "\result" shows of it
  std::string group;                  // the whole "{\object ...}" group as read
  bool operator==(const RtfObject&) const = default;
};

using RtfInline = std::variant<RtfText, RtfPicture, RtfObject>;

enum class RtfAlign { Left, Center, Right, Justify };

struct RtfParagraph {
  RtfAlign align = RtfAlign::Left;
  int leftIndent = 0;   // twips
  int firstIndent = 0;  // twips, negative for a hanging first line
  bool bullet = false;
  std::vector<RtfInline> items;
  bool operator==(const RtfParagraph&) const = default;
};

struct RtfDocument {
  std::vector<RtfParagraph> paragraphs;
  bool operator==(const RtfDocument&) const = default;
};

// Whether the console can show the picture's bytes as an image.
inline bool IsShownPicture(RtfPictureKind kind) {
  return kind == RtfPictureKind::Dib || kind == RtfPictureKind::Bmp || kind == RtfPictureKind::Png ||
         kind == RtfPictureKind::Jpeg;
}

}  // namespace ostrel
