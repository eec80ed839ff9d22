// The file an export writes: the save dialog with the export's default
// name and the .xlsx filter, asking before a file is replaced.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QString;
class QWidget;

namespace ostrel {

// The path (in the file system's bytes) with ".xlsx" added when the name
// lacks it; none when the user cancels.
std::optional<std::string> AskExportFile(QWidget* parent, const char* defaultName);
using AskExportFileFn = std::function<std::optional<std::string>()>;

// A path as the user reads it.
QString DisplayPath(const std::string& path);

}  // namespace ostrel
