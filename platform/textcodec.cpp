// Windows-1252 <-> UTF-8 and ASCII folding.
#include "platform/textcodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace ostrel {
namespace {

// Code points of 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  // The code point's range picks 1 to 4 bytes; for 0xE9 the second branch gives 0xC3 then 0xA9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Cp1252ToCodePoint(unsigned char b) {
  // Only 0x80..0x9F are looked up; a zero entry falls through, and all other bytes equal their
  // code point.
  if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80]) return kHigh[b - 0x80];
  return b;  // undefined bytes pass as their C1 control
}

int CodePointToCp1252(char32_t cp) {
  // ASCII and 0xA0..0xFF map to themselves; code points 0x80..0x9F are found only as table
  // entries, so a C1 control, including one an undefined byte decoded to, gets -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] && kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

long DecodeUtf8(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the number of continuation bytes; a continuation byte or 0xF8..0xFF as
  // lead is broken.
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  // Too few bytes left: with i at the last byte and a lead wanting 2 more, size - i is 1 <= 2.
  if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra)) return -1;
  // The mask keeps the lead's payload bits: 0x1F for one extra byte, 0x0F for two, 0x07 for three.
  long cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Advanced only once every continuation byte checked out, so a failure leaves i where it was.
  i += extra + 1;
  return cp;
}

std::string Cp1252ToUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // Each input byte yields one code point of at least one byte, so the input size is a lower
  // bound.
  for (char c : in) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    long cp = DecodeUtf8(in, i);
    // A broken sequence and an unmappable code point both end the whole conversion with none;
    // nothing is replaced.
    int b = cp < 0 ? -1 : CodePointToCp1252(static_cast<char32_t>(cp));
    if (b < 0) return std::nullopt;
    out += static_cast<char>(b);
  }
  return out;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void AsciiLowerInPlace(std::string& s) {
  for (char& c : s) c = AsciiLower(c);
}

std::string AsciiLowerCopy(std::string_view s) {
  std::string out(s);
  AsciiLowerInPlace(out);
  return out;
}

int AsciiICompare(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part the shorter sorts first: "ab" against "ABc" gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Differing sizes answer at once without scanning the bytes.
bool AsciiIEquals(std::string_view a, std::string_view b) { return a.size() == b.size() && AsciiICompare(a, b) == 0; }

namespace {

// The 128-bit product of the two, its halves folded together.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Eight bytes at a time, each word folded in through a full product.
template <bool kFoldCase>
std::uint64_t HashBytes(std::string_view s) {
  // Static inside the template, so the folded and unfolded forms each draw their own key; two
  // draws are combined for 64 bits, and the low bit forced to 1 keeps it odd and never zero.
  static const std::uint64_t key = [] {
    std::random_device random;
    return (std::uint64_t{random()} << 32 | random()) | 1;
  }();
  constexpr std::uint64_t kOdd1 = 0x9E3779B97F4A7C15ULL, kOdd2 = 0xD6E8FEB86659FD93ULL;
  // The length is mixed in first because the last word is padded with zeros: "a" and "a\0" give
  // the same words and differ only here.
  std::uint64_t h = key ^ (s.size() * kOdd1);
  for (std::size_t at = 0; at < s.size(); at += 8) {
    std::uint64_t word = 0;
    // The final chunk may be short; the word's unfilled high bytes stay zero.
    const std::size_t n = std::min<std::size_t>(8, s.size() - at);
    if constexpr (kFoldCase) {
      for (std::size_t i = 0; i < n; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(AsciiLower(s[at + i]))} << (8 * i);
    } else {
      std::memcpy(&word, s.data() + at, n);
    }
    h = Fold(h ^ word, kOdd2);
  }
  // Folding with the key once more keeps the output dependent on it after the last word.
  return Fold(h, key);
}

}  // namespace

std::uint64_t KeyedHash(std::string_view s) { return HashBytes<false>(s); }
std::uint64_t KeyedFoldedHash(std::string_view s) { return HashBytes<true>(s); }

std::string_view TrimChars(std::string_view s, std::string_view blanks) {
  std::size_t first = s.find_first_not_of(blanks);
  // An empty or all-blank input has no first non-blank character and gives an empty view.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string EscapeControl(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    // Bytes 0x80 and up pass unchanged; only ASCII controls and DEL become four characters such as
    // \x0A.
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else if (c == '\\') {
      // Doubled so that peer text containing a literal backslash-x sequence cannot pass for an
      // escaped byte.
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ostrel
