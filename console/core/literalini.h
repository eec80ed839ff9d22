// The text of the console's profile files: ini as an administrator types it
// and reads it. "[Section]" lines open a section; "Name=value" lines give a
// value, which is the rest of the line without the blanks around it, taken
// as it stands: ";", "," and "\" are characters of the value (a list of
// folders, a Windows share), never a comment, a list or an escape. Lines
// that begin with ";" or "#" are comments; other lines are passed over.
// A value is written by changing its own line only, so that the file keeps
// what its author gave it: comments, blank lines, order, names the console
// does not know, and its line ends.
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

// The text with one value set: the line that gives it now (the last one,
// which counts) holds the new value in place of the old; a value the
// section does not have yet gets a line after the section's last value, and
// a section the text does not have yet is added at its end. Every other
// byte stays; an added line ends as the text's first line does. None when
// the section, name or value cannot be written so that it reads back the
// same (a line break in it, a name with "=" or starting with ";", "#" or
// "[", blanks around a section, name or value).
std::optional<std::string> SetLiteralIniValue(std::string_view text, std::string_view section,
                                              std::string_view name, std::string_view value);

}  // namespace ostrel
