// Writing a worksheet model as an .xlsx workbook.
#pragma once

#include <optional>
#include <string>

#include "console/inventory/sheetmodel.h"

namespace ostrel {

// Writes the sheet as an .xlsx workbook of one sheet. None on success, else
// why it failed (the file is then not left half-written).
std::optional<std::string> WriteXlsx(const SheetModel& sheet, const std::string& path);

}  // namespace ostrel
