// The text of the console's profile files: ini as an administrator types it
// and reads it. "[Section]" lines open a section; "Name=value" lines give a
// value, which is the rest of the line without the blanks around it, taken
// as it stands: ";", "," and "\" are characters of the value (a list of
// folders, a Windows share), never a comment, a list or an escape. Lines
// that begin with ";" or "#" are comments; other lines are passed over.
// Written back, every value stands as it was read, so that a value typed by
// hand survives the console's own writes to the same file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct IniValue {
  std::string section;  // empty: a value above the first section line
  std::string name;
  std::string value;
  bool operator==(const IniValue&) const = default;
};

// The values in file order (a name given twice in a section is there twice;
// the later one counts). Line ends may be LF or CRLF; a leading UTF-8 byte
// order mark is passed over.
std::vector<IniValue> ParseLiteralIni(std::string_view text);

// A value as a line holds it and gives it back: without the blanks around
// it; none when it has a line break.
std::optional<std::string> LiteralValue(std::string_view value);

// The file's text: the values without a section first, then one block per
// section, in the order the values are given (sections in the order they
// first appear). None when a section, name or value cannot be written so
// that it reads back the same (a line break in it, a name with "=" or
// starting with ";", "#" or "[", blanks around a section, name or value).
std::optional<std::string> FormatLiteralIni(const std::vector<IniValue>& values);

}  // namespace ostrel
