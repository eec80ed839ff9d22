// What the two exports share around their workbook: the file's name and
// type, and the words the user reads once the write is over. "Export
// completed." is said only of a workbook that was really written; a
// failure names the file and says why.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

inline constexpr char kExportCompleted[] = "Export completed.";
inline constexpr char kXlsxFilter[] = "Excel Workbook (*.xlsx)";
inline constexpr char kReportsFileName[] = "SystemInfo.xlsx";
inline constexpr char kLicencesFileName[] = "LicenceData.xlsx";

// The path with ".xlsx" appended when its name lacks it (in any case).
std::string WithXlsxExtension(std::string path);

// "Export completed.", and the machines whose reports could not be fetched
// and were left out, when there are any.
std::string ExportCompletedText(const std::vector<std::string>& leftOut);
// Why the workbook at the path was not written.
std::string ExportFailedText(const std::string& path, const std::string& why);

}  // namespace ostrel
