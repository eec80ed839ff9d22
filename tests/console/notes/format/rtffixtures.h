// Note bodies that more than one test reads.
#pragma once

#include <string>

namespace ostrel::testing {

// A rich-edit body with a metafile picture and an embedded package whose
// result is a small DIB, in the form the writer gives it.
inline const std::string kPictureAndObject =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}}\r\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs20 See the drawing:"
    "{\\pict\\wmetafile8\\picw2117\\pich1270\\picwgoal1200\\pichgoal720 \r\n"
    "0100090000031e00000000000500000000000400000003010800050000000b0200000000\r\n}\\par\r\n"
    "{\\object\\objemb{\\*\\objclass Package}\\objw1440\\objh720{\\*\\objdata \r\n"
    "01050000020000000800000050616b6167650000000000000000000a000000\r\n}"
    "{\\result{\\pict\\dibitmap0\\picw2\\pich2\\picwgoal30\\pichgoal30 \r\n"
    "280000000200000002000000010018000000000010000000000000000000000000000000000000000000ff0000ff0000ff0000ff00000000"
    "\r\n}}}\\par\r\n}\r\n";

// The text inside groups nested `depth` deep.
inline std::string Nested(int depth, const std::string& text) {
  return std::string(static_cast<std::size_t>(depth), '{') + text + std::string(static_cast<std::size_t>(depth), '}');
}

}  // namespace ostrel::testing
