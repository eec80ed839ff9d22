// The exports' file name and messages.
#include "console/inventory/exportfile.h"

#include "platform/textcodec.h"

namespace ostrel {
namespace {

// Enough names for the user to see which; the rest are counted.
constexpr std::size_t kNamesShown = 10;

}  // namespace

std::string WithXlsxExtension(std::string path) {
  const std::string_view suffix = ".xlsx";
  const std::size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.size() <= suffix.size() || AsciiLowerCopy(name.substr(name.size() - suffix.size())) != suffix)
    path += suffix;
  return path;
}

namespace {

// A paragraph naming the machines, the first few of a long list.
std::string NamesParagraph(const char* lead, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string text = std::string("\n\n") + lead;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > kNamesShown) text += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return text + ".";
}

}  // namespace

std::string ExportCompletedText(const std::vector<std::string>& leftOut, const std::vector<std::string>& noReport) {
  return kExportCompleted +
         NamesParagraph("The reports of these machines could not be fetched and are not in the workbook: ", leftOut) +
         NamesParagraph("The server keeps no report of these machines, which are not in the workbook: ", noReport);
}

std::string ExportFailedText(const std::string& path, const std::string& why) {
  return "The workbook \"" + path + "\" could not be written: " + why + ".";
}

}  // namespace ostrel
