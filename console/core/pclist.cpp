// PC-name lists.
#include "console/core/pclist.h"

#include <algorithm>

#include "platform/textcodec.h"

namespace ostrel {

// "a; b;;c" gives "a", "b", "c": the empty name between the two ";" is skipped, and "c" is kept
// though no ";" follows it.
std::vector<std::string> SplitPcList(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    std::size_t end = list.find(';');
    std::string_view name = TrimChars(list.substr(0, end), " \t\r\n");
    if (!name.empty()) names.emplace_back(name);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return names;
}

std::string TerminatePcList(std::string_view list) {
  if (list.empty()) return {};
  std::string out(list);
  out += ';';
  // The search restarts from the start after each erase, so "a;;;" becomes "a;;;;" and then "a;".
  // A leading ";" stays, as in ";a" giving ";a;".
  for (std::size_t at; (at = out.find(";;")) != std::string::npos;) out.erase(at, 1);
  return out;
}

std::string DisplayPcName(std::string_view name) {
  std::string shown = AsciiLowerCopy(name);
  // "PC01" is shown as "Pc01".
  if (!shown.empty()) shown[0] = AsciiUpper(shown[0]);
  return shown;
}

std::vector<std::string> DisplayPcNames(std::string_view list) {
  std::vector<std::string> names = SplitPcList(list);
  for (std::string& name : names) name = DisplayPcName(name);
  return names;
}

namespace {

bool IsSeparator(char c) { return c == ';' || c == ',' || c == ' ' || c == '\t'; }

// Names match only whole and without regard to ASCII case.
bool Holds(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [name](const std::string& n) { return AsciiIEquals(n, name); });
}

}  // namespace

// "pc1, PC1 pc10" gives "pc1" and "pc10": "PC1" repeats the first name, and "pc10" is a different
// whole name.
std::vector<std::string> SplitPcNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    std::string_view name = text.substr(start, i - start);
    if (!name.empty() && !Holds(names, name)) names.emplace_back(name);
  }
  return names;
}

std::string JoinPcNames(const std::vector<std::string>& names) {
  std::string list;
  // No names give an empty string.
  for (const std::string& name : names) list += name + ";";
  return list;
}

std::string RemovePcNames(std::string_view list, std::string_view remove) {
  std::vector<std::string> names = SplitPcNames(list), gone = SplitPcNames(remove);
  names.erase(std::remove_if(names.begin(), names.end(), [&gone](const std::string& n) { return Holds(gone, n); }),
              names.end());
  return JoinPcNames(names);
}

std::optional<SendToLists> NormaliseSendTo(std::string_view toText, std::string_view ccText) {
  // Lowering comes before splitting, so "PC2 pc2,pc3" gives "pc2;pc3;". Cc may come out empty.
  std::string to = JoinPcNames(SplitPcNames(AsciiLowerCopy(toText)));
  if (to.empty()) return std::nullopt;
  return SendToLists{to, RemovePcNames(AsciiLowerCopy(ccText), to)};
}

std::string CapitalisedPcName(std::string_view name) {
  std::string shown(name);
  // "pC01" becomes "PC01", where DisplayPcName would give "Pc01".
  if (!shown.empty()) shown[0] = AsciiUpper(shown[0]);
  return shown;
}

}  // namespace ostrel
