// PC-name lists.
#include "console/core/pclist.h"

#include "platform/textcodec.h"

namespace ostrel {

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
  for (std::size_t at; (at = out.find(";;")) != std::string::npos;) out.erase(at, 1);
  return out;
}

std::string DisplayPcName(std::string_view name) {
  std::string shown = AsciiLowerCopy(name);
  if (!shown.empty()) shown[0] = AsciiUpper(shown[0]);
  return shown;
}

std::vector<std::string> DisplayPcNames(std::string_view list) {
  std::vector<std::string> names = SplitPcList(list);
  for (std::string& name : names) name = DisplayPcName(name);
  return names;
}

}  // namespace ostrel
