// The RTF text escaper; see rtf.h.
#include "protocol/rtf.h"

namespace ostrel {

std::string EscapeRtfText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Left bare, these would open control words or groups, so each one gets a backslash.
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\par\n";
    } else if (c != '\r' && (byte < 0x20 || byte >= 0x80)) {
      out += "\\'";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ostrel
