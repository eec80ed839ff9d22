// Golden bytes written by hand in tests: "05 10 07" is {0x05, 0x10, 0x07};
// hex digits (either case) are taken in pairs and everything else between
// them is ignored, except "quoted text", which stands for its own bytes.
#pragma once

#include <initializer_list>
#include <string_view>

#include "protocol/bytes.h"

namespace ostrel {

inline Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      std::size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) end = text.size();
      for (char q : text.substr(i + 1, end - i - 1)) out.push_back(static_cast<std::uint8_t>(q));
      i = end;
      continue;
    }
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace ostrel
