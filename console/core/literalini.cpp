// Reading and writing the profile's literal ini text.
#include "console/core/literalini.h"

#include <unordered_map>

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

}  // namespace

std::optional<std::string> LiteralValue(std::string_view value) {
  if (HasLineBreak(value)) return std::nullopt;
  return std::string(TrimChars(value, kBlanks));
}

std::vector<IniValue> ParseLiteralIni(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::vector<IniValue> values;
  std::string section;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = TrimChars(line, kBlanks);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() == ']') section = TrimChars(line.substr(1, line.size() - 2), kBlanks);
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = TrimChars(line.substr(0, eq), kBlanks);
    if (name.empty()) continue;
    values.push_back({section, std::string(name), std::string(TrimChars(line.substr(eq + 1), kBlanks))});
  }
  return values;
}

std::optional<std::string> FormatLiteralIni(const std::vector<IniValue>& values) {
  // Each section's values, the sections in the order they first appear; the
  // values without a section come first. Grouped in one pass, so that a file
  // of many sections costs no more than its size.
  std::vector<std::vector<const IniValue*>> blocks(1);
  std::unordered_map<std::string_view, std::size_t> blockOf{{"", 0}};
  for (const IniValue& v : values) {
    if (!WritableSection(v.section) || !WritableName(v.name) || !WritableValue(v.value)) return std::nullopt;
    auto [at, added] = blockOf.try_emplace(v.section, blocks.size());
    if (added) blocks.emplace_back();
    blocks[at->second].push_back(&v);
  }
  std::string text;
  for (const std::vector<const IniValue*>& block : blocks) {
    if (block.empty()) continue;
    const std::string& section = block.front()->section;
    if (!section.empty()) text += (text.empty() ? "[" : "\n[") + section + "]\n";
    for (const IniValue* v : block) text += v->name + "=" + v->value + "\n";
  }
  return text;
}

}  // namespace ostrel
