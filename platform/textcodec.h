// Text at the edges: the wire's Windows-1252 bytes to and from UTF-8, ASCII
// case folding (never the locale's), trimming, and log-safe escaping of peer
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

std::string Cp1252ToUtf8(std::string_view cp1252);
// None when a character has no Windows-1252 form (or the UTF-8 is broken):
// the caller refuses the text rather than changing it silently.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

// One character at a time: a Windows-1252 byte's code point (the five
// undefined bytes pass as their C1 controls); a code point's byte, or -1
// when it has none.
char32_t Cp1252ToCodePoint(unsigned char b);
int CodePointToCp1252(char32_t cp);
void AppendUtf8(std::string& out, char32_t cp);
// Decodes one UTF-8 sequence at s[i] and advances i past it; -1 (i unmoved)
// for a broken one.
long DecodeUtf8(std::string_view s, std::size_t& i);

char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLowerCopy(std::string_view s);
void AsciiLowerInPlace(std::string& s);
bool AsciiIEquals(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, on ASCII-folded unsigned bytes.
int AsciiICompare(std::string_view a, std::string_view b);
// A hash of the bytes keyed with a number drawn once per process: with the
// key unknown, no peer can send names that all land in one place of a hash
// table, which would make keeping them cost the square of their number.
std::uint64_t KeyedHash(std::string_view s);
// The same of the bytes folded to ASCII lower case.
std::uint64_t KeyedFoldedHash(std::string_view s);

// Hash and equality of names that are one without regard to ASCII case, for
// the hash maps that keep such names.
struct AsciiIHash {
  std::size_t operator()(std::string_view s) const { return static_cast<std::size_t>(KeyedFoldedHash(s)); }
};
struct AsciiIEqual {
  bool operator()(std::string_view a, std::string_view b) const { return AsciiIEquals(a, b); }
};

// s without the leading and trailing characters that are in `blanks`; each
// file format says which characters are blank in it.
std::string_view TrimChars(std::string_view s, std::string_view blanks);

// Control characters (and DEL) as \xHH, backslash doubled: one log line stays one line.
std::string EscapeControl(std::string_view s);

}  // namespace ostrel
