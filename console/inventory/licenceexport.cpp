// The licence table as worksheet rows.
#include "console/inventory/licenceexport.h"

#include "console/inventory/licencetable.h"
#include "platform/textcodec.h"

namespace ostrel {

// The sheet's rows and columns count from 1: the header goes in row 1, and heads[c - 1] puts
// "Software" in column 1. Products follow from row 2.
SheetModel BuildLicenceSheet(const LicenceRows& items) {
  constexpr int kFirst = 1, kLast = 6;
  SheetModel sheet;
  const char* heads[] = {"Software", "Installations", "Licences", "Alert Limit", "Alert", "Installed PCs"};
  for (int c = kFirst; c <= kLast; ++c) sheet.SetText(1, c, heads[c - 1]);
  sheet.SetBold(1, kFirst, kLast);
  int row = 2;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LicenceItem& item = items[i];
    sheet.SetText(row, 1, Cp1252ToUtf8(item.name));
    sheet.SetNumber(row, 2, item.installations);
    // The unlimited marker is written as the word "Unlimited" rather than as the number
    // 4294967295.
    if (item.licences == kUnlimitedLicences)
      sheet.SetText(row, 3, "Unlimited");
    else
      sheet.SetNumber(row, 3, item.licences);
    sheet.SetNumber(row, 4, item.alertLimit);
    sheet.SetText(row, 5, IsAlertOn(item) ? "Yes" : "No");
    sheet.SetText(row, 6, Cp1252ToUtf8(item.installedOn));
    // EmphasisOf gives the export the same look as the grid. A red row is always bold too, because
    // red implies bold there.
    const LicenceEmphasis look = EmphasisOf(item);
    if (look.bold) sheet.SetBold(row, kFirst, kLast);
    if (look.red) sheet.SetColor(row, kFirst, kLast, kOverLicensedColor);
    ++row;
  }
  return sheet;
}

}  // namespace ostrel
