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

std::string ExportCompletedText(const std::vector<std::string>& leftOut) {
  std::string text = kExportCompleted;
  if (leftOut.empty()) return text;
  text += "\n\nThe reports of these machines could not be fetched and are not in the workbook: ";
  for (std::size_t i = 0; i < leftOut.size() && i < kNamesShown; ++i) text += (i ? ", " : "") + leftOut[i];
  if (leftOut.size() > kNamesShown) text += " and " + std::to_string(leftOut.size() - kNamesShown) + " more";
  return text + ".";
}

std::string ExportFailedText(const std::string& path, const std::string& why) {
  return "The workbook \"" + path + "\" could not be written: " + why + ".";
}

}  // namespace ostrel
