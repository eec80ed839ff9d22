// Reading the profile's literal ini text, and setting one value in it.
#include "console/core/literalini.h"

#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool WritableName(std::string_view name) {
  return !name.empty() && !HasLineBreak(name) && name.find('=') == std::string_view::npos &&
         TrimChars(name, kBlanks) == name && name.find_first_of(";#[", 0) != 0;
}

// A "]" inside is the section's own: the reader takes the line up to its last one.
bool WritableSection(std::string_view section) {
  return !HasLineBreak(section) && TrimChars(section, kBlanks) == section;
}

bool WritableValue(std::string_view value) { return LiteralValue(value) == value; }

// One line of the text, as the reader takes it. The reader and the writer
// both go through here, so that the writer changes exactly the line the
// reader reads the value from.
struct IniLine {
  enum Kind { Other, Section, Value } kind = Other;
  std::string_view section;  // a section line's name
  std::string_view name;     // a value line's name
  std::size_t valueBegin = 0, valueEnd = 0;  // a value line's value, as offsets in the line
};

IniLine ReadLine(std::string_view line) {
  std::string_view body = TrimChars(line, kBlanks);
  if (body.empty() || body[0] == ';' || body[0] == '#') return {};
  if (body[0] == '[') {
    if (body.back() != ']') return {};
    return {IniLine::Section, TrimChars(body.substr(1, body.size() - 2), kBlanks), {}, 0, 0};
  }
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view name = TrimChars(line.substr(0, eq), kBlanks);
  if (name.empty()) return {};
  std::size_t begin = line.find_first_not_of(kBlanks, eq + 1);
  if (begin == std::string_view::npos) begin = line.size();
  std::size_t last = line.find_last_not_of(kBlanks);
  std::size_t end = last == std::string_view::npos || last < begin ? begin : last + 1;
  return {IniLine::Value, {}, name, begin, end};
}

// Calls visit(line, where it starts, where the next one starts, its reading,
// the section it is in) for every line of the text, the byte order mark
// passed over.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  std::size_t at = text.starts_with(kBom) ? kBom.size() : 0;
  std::string_view section;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    IniLine read = ReadLine(line);
    if (read.kind == IniLine::Section) section = read.section;
    visit(line, at, next, read, section);
    at = next;
  }
}

// How the text ends its lines: as its first line ends (a text of one line
// or none, as Linux does).
std::string_view LineEnd(std::string_view text) {
  std::size_t end = text.find('\n');
  return end != std::string_view::npos && end > 0 && text[end - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

std::optional<std::string> LiteralValue(std::string_view value) {
  if (HasLineBreak(value)) return std::nullopt;
  return std::string(TrimChars(value, kBlanks));
}

std::vector<IniValue> ParseLiteralIni(std::string_view text) {
  std::vector<IniValue> values;
  ForEachLine(text, [&](std::string_view line, std::size_t, std::size_t, const IniLine& read, std::string_view section) {
    if (read.kind != IniLine::Value) return;
    values.push_back({std::string(section), std::string(read.name),
                      std::string(line.substr(read.valueBegin, read.valueEnd - read.valueBegin))});
  });
  return values;
}

std::optional<std::string> SetLiteralIniValue(std::string_view text, std::string_view section,
                                              std::string_view name, std::string_view value) {
  if (!WritableSection(section) || !WritableName(name) || !WritableValue(value)) return std::nullopt;
  constexpr std::size_t kNone = std::string_view::npos;
  // The value's own line (where its value starts and ends in the text), and
  // failing that where a new line goes: after the section's last value, or
  // after its section line when it has no value yet.
  std::size_t valueBegin = kNone, valueEnd = kNone, after = kNone;
  bool anyLine = false, beforeFirstSection = true;
  ForEachLine(text, [&](std::string_view, std::size_t at, std::size_t next, const IniLine& read,
                        std::string_view current) {
    anyLine = true;
    if (read.kind == IniLine::Section) beforeFirstSection = false;
    bool here = section.empty() ? beforeFirstSection : !beforeFirstSection && current == section;
    if (!here || read.kind == IniLine::Other) return;
    if (read.kind == IniLine::Value && read.name == name) {
      valueBegin = at + read.valueBegin;
      valueEnd = at + read.valueEnd;
    }
    after = next;
  });
  std::string out(text);
  if (valueBegin != kNone) return out.replace(valueBegin, valueEnd - valueBegin, value);

  const std::string_view eol = LineEnd(text);
  std::string line = std::string(name) + "=" + std::string(value) + std::string(eol);
  if (after == kNone && section.empty()) {
    // Values above every section go first.
    return out.insert(text.starts_with(kBom) ? kBom.size() : 0, line);
  }
  if (after == kNone) {
    // A new section at the end, a blank line before it.
    if (anyLine && !out.ends_with('\n')) out += eol;
    if (anyLine) out += eol;
    return out + "[" + std::string(section) + "]" + std::string(eol) + line;
  }
  // The last line of a text may have no end of its own yet.
  if (after == out.size() && !out.ends_with('\n')) out += eol;
  return out.insert(after == text.size() ? out.size() : after, line);
}

}  // namespace ostrel
