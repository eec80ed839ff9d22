// Golden bytes written by hand in tests: "05 10 07" is {0x05, 0x10, 0x07};
// a byte is two hex digits side by side (either case), white space between
// bytes is ignored, and "quoted text" stands for its own bytes. Anything else, a lone
// digit or an unclosed quote is a mistake in the fixture and throws, so that
// a typo can never silently drop or shift a byte.
#pragma once

#include <cctype>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/bytes.h"

namespace ostrel {

inline Bytes Hex(std::string_view text) {
  auto refuse = [&](const char* why, std::size_t at) {
    throw std::invalid_argument("Hex: " + std::string(why) + " at " + std::to_string(at) + " in \"" +
                                std::string(text) + "\"");
  };
  Bytes out;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      if (high >= 0) refuse("half a byte before a quote", i);
      std::size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) refuse("unclosed quote", i);
      for (char q : text.substr(i + 1, end - i - 1)) out.push_back(static_cast<std::uint8_t>(q));
      i = end;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (high >= 0) refuse("half a byte", i);
      continue;
    }
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) refuse("not a hex digit", i);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) refuse("half a byte at the end", text.size());
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace ostrel
