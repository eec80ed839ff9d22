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

// "Export completed.", and the machines that have no rows in the workbook,
// when there are any: those whose reports could not be fetched, and those
// the server keeps no report of.
std::string ExportCompletedText(const std::vector<std::string>& leftOut,
                                const std::vector<std::string>& noReport = {});
// Why the workbook at the path was not written.
std::string ExportFailedText(const std::string& path, const std::string& why);

}  // namespace ostrel
