// The export of machine reports as rows of a worksheet: a header row, then
// one block of rows per machine (the groups the user ticked), with the
// machine's name in every row and, when asked, the equal cells of a block
// merged.
//
//   A "PC Name" | B "Category" | C "Class" | D "Field" | E "Value"
#pragma once

#include <string>
#include <vector>

#include "console/inventory/sheetmodel.h"
#include "protocol/machinereport.h"

namespace ostrel {

struct ReportExportOptions {
  bool processor = true;
  bool memory = true;
  bool windows = true;
  bool computer = true;
  bool drives = true;
  bool printers = true;
  bool devices = true;
  bool software = true;
  bool mergeCells = true;
  // The product key is written only for a logged-in administrator.
  bool revealProductKey = false;
};

// Row 1, in bold; the first machine starts on row 2.
void WriteReportHeaderRow(SheetModel& sheet);

// One machine's rows from `row` on; texts in the wire's Windows-1252 (the
// name too). A missing record or software list writes none of its groups.
// Returns the row the next machine starts on.
int WritePC(SheetModel& sheet, int row, const std::string& name, const MachineInfoRecord* record,
            const std::vector<SoftwareInfo>* software, const ReportExportOptions& options);

}  // namespace ostrel
