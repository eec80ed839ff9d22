// RTF text escapes.
#include "console/notes/format/rtftext.h"

#include <cstdint>

#include "platform/textcodec.h"

namespace ostrel {
namespace {

// After a control word, a blank comes first so that the character is not read as part of that
// word; for example, "\tab" then "x" gives "\tab x".
void Plain(std::string& out, char c, bool& afterWord) {
  if (afterWord) out += ' ';
  out += c;
  afterWord = false;
}

// Sets afterWord, so the next plain or hex character is kept apart by a blank.
void Word(std::string& out, const char* word, bool& afterWord) {
  out += word;
  afterWord = true;
}

void Hex(std::string& out, int byte, bool& afterWord) {
  static const char kHex[] = "0123456789abcdef";
  if (afterWord) out += ' ';
  out += "\\'";
  // High nibble, then low, in lowercase; byte 0xE9 gives "\'e9".
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
  afterWord = false;
}

// A UTF-16 unit as "\uN?": N signed 16-bit, "?" for readers without Unicode.
void Unit(std::string& out, unsigned unit, bool& afterWord) {
  out += "\\u";
  out += std::to_string(static_cast<int>(static_cast<std::int16_t>(unit)));
  out += '?';
  afterWord = false;
}

}  // namespace

void AppendRtfText(std::string& out, std::string_view utf8, bool& afterWord) {
  for (std::size_t i = 0; i < utf8.size();) {
    long cp = DecodeUtf8(utf8, i);
    if (cp < 0) {
      ++i;  // a broken byte is left out
      continue;
    }
    if (cp == '\\' || cp == '{' || cp == '}') {
      if (afterWord) out += ' ';
      out += '\\';
      out += static_cast<char>(cp);
      afterWord = false;
    } else if (cp == '\t') {
      Word(out, "\\tab", afterWord);
    } else if (cp == '\n') {
      Word(out, "\\line", afterWord);
    } else if (cp < 0x20 || cp == 0x7F) {
      continue;
    } else if (cp < 0x80) {
      Plain(out, static_cast<char>(cp), afterWord);
    } else if (int b = CodePointToCp1252(static_cast<char32_t>(cp)); b >= 0) {
      Hex(out, b, afterWord);
    } else if (cp < 0x10000) {
      Unit(out, static_cast<unsigned>(cp), afterWord);
    } else {
      // Beyond the BMP, a surrogate pair is written: U+1F600 gives v=0xF600, then units 0xD83D and
      // 0xDE00.
      unsigned v = static_cast<unsigned>(cp) - 0x10000;
      Unit(out, 0xD800 + (v >> 10), afterWord);
      Unit(out, 0xDC00 + (v & 0x3FF), afterWord);
    }
  }
}

}  // namespace ostrel
