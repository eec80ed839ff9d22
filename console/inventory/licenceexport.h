// The export of the licence table as the view shows it: a header row, then
// one row per product; a product installed more often than it has licences
// is bold and red, one over its alert limit bold.
//
//   A "Software" | B "Installations" | C "Licences" | D "Alert Limit" | E "Alert" | F "Installed PCs"
#pragma once

#include <vector>

#include "console/inventory/licencetable.h"
#include "console/inventory/sheetmodel.h"

namespace ostrel {

SheetModel BuildLicenceSheet(const LicenceRows& items);

}  // namespace ostrel
