// The licence table's rules and its grid.
#include "console/inventory/licencetable.h"

#include <cstdio>

#include "console/core/controls/artwork.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr int kNumberTwips = 540;
constexpr int kRowHeightTwips = 280;

// The 16 bytes hold any unsigned value (at most 10 digits) with the widths used here; snprintf
// truncates anything longer rather than overrunning.
std::string Formatted(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A cell of the grid, through the current cell as the grid works.
void Put(GridModel& grid, int row, int column, std::string text, CellAlign align) {
  // The grid writes through its current cell, so the row and column are set first. The current
  // cell is left at (row, column), and FillLicenceRow relies on that to set the Alert picture.
  grid.SetRow(row);
  grid.SetCol(column);
  grid.SetText(std::move(text));
  grid.SetCellAlignment(align);
}

}  // namespace

std::optional<LicenceFilter> FilterOfCommand(unsigned id) {
  switch (id) {
    case ID_VIEW_ALL: return LicenceFilter::All;
    case ID_VIEW_ALERTABLE:
    // Both alertable command ids choose the same filter.
    case ID_VIEW_ALERTABLE_ALSO: return LicenceFilter::Alertable;
    case ID_VIEW_VIOLATED: return LicenceFilter::Violated;
    default: return std::nullopt;
  }
}

bool IsAlertOn(const LicenceItem& item) { return item.alertFlag != 0; }

bool IsOverLicensed(const LicenceItem& item) {
  // The unlimited marker is tested first. With 5 installations, licences 0xFFFFFFFF gives false,
  // while licences 3 gives true.
  return item.licences != kUnlimitedLicences && item.installations > item.licences;
}

// Unlike the licence count, the alert limit has no unlimited value. With a limit of 0, a single
// installation is already over it.
bool IsOverAlertLimit(const LicenceItem& item) { return item.installations > item.alertLimit; }

LicenceEmphasis EmphasisOf(const LicenceItem& item) {
  const bool red = IsOverLicensed(item);
  // Bold when over either limit, red only when over the licences. For example, 4 installations, 5
  // licences and alert limit 3 give bold but not red.
  return {red || IsOverAlertLimit(item), red};
}

LicenceRows::LicenceRows(std::shared_ptr<LicenceTable> table, LicenceFilter filter) : table_(std::move(table)) {
  // A null table gives no rows, so size() is 0 and operator[] is never reached.
  if (!table_) return;
  for (std::size_t i = 0; i < table_->size(); ++i) {
    const LicenceItem& item = (*table_)[i];
    // A filter value other than the three named ones takes no item.
    const bool take = filter == LicenceFilter::All || (filter == LicenceFilter::Alertable && IsAlertOn(item)) ||
                      (filter == LicenceFilter::Violated && IsOverLicensed(item));
    if (take) index_.push_back(i);
  }
}

// With the All filter, the index lists every item of the new table, in order.
LicenceRows::LicenceRows(LicenceTable items)
    : LicenceRows(std::make_shared<LicenceTable>(std::move(items)), LicenceFilter::All) {}

void SetUpLicenceGrid(GridModel& grid) {
  grid.SetCols(kLicenceColumns);
  // The grid starts with the header plus one empty row; the one fixed row keeps the header in
  // place while the rest scrolls.
  grid.SetRows(2);
  grid.SetFixedRows(1);
  grid.SetFixedCols(0);
  grid.SetAllowUserResizing(UserResizing::Columns);
  grid.SetSelectionMode(SelectionMode::ByRow);
  grid.SetRowHeightMin(kRowHeightTwips);
  grid.SetHighLight(true);
  const struct {
    const char* caption;
    CellAlign align;
  } heads[kLicenceColumns] = {{"Sl.No", CellAlign::LeftCenter},        {"Software", CellAlign::LeftCenter},
                              {"Installations", CellAlign::CenterCenter}, {"Licences", CellAlign::CenterCenter},
                              {"Alert Limit", CellAlign::CenterCenter},   {"Alert", CellAlign::CenterCenter}};
  for (int c = 0; c < kLicenceColumns; ++c) Put(grid, 0, c, heads[c].caption, heads[c].align);
}

void FillLicenceRow(GridModel& grid, int row, const LicenceItem& item) {
  // Row 0 is the header, and rows the grid does not have are ignored. The caller must therefore
  // size the grid first, as ShowLicenceRows does.
  if (row < 1 || row >= grid.Rows()) return;
  const CellAlign centre = CellAlign::CenterCenter;
  // The number is the grid row, not the table index. Under a filter, the shown products are
  // numbered 1..n with no gaps.
  Put(grid, row, kColNumber, Formatted("%4u", static_cast<unsigned>(row)), centre);
  // Product names are peer text in the wire's code page; shown as plain text.
  Put(grid, row, kColSoftware, Cp1252ToUtf8(item.name), CellAlign::LeftCenter);
  Put(grid, row, kColInstallations, Formatted("%3u", item.installations), centre);
  Put(grid, row, kColLicences,
      item.licences == kUnlimitedLicences ? std::string("Unlimited") : Formatted("%3u", item.licences), centre);
  Put(grid, row, kColAlertLimit, Formatted("%3u", item.alertLimit), centre);
  // The Alert cell has no text. The picture below goes into this same cell, which Put left as the
  // current one.
  Put(grid, row, kColAlert, {}, centre);
  grid.SetCellPicture(static_cast<int>(IsAlertOn(item) ? Artwork::AlertOn : Artwork::AlertOff));
  grid.SetCellPictureAlignment(centre);
  const LicenceEmphasis look = EmphasisOf(item);
  // Only the column moves, so every cell of this row gets the emphasis. Black is written back when
  // the row is not red, so a reused row drops an earlier red.
  for (int c = 0; c < kLicenceColumns; ++c) {
    grid.SetCol(c);
    grid.SetCellFontBold(look.bold);
    grid.SetCellForeColor(look.red ? kOverLicensedColor : 0x000000);
  }
}

void ShowLicenceRows(GridModel& grid, const LicenceRows& items) {
  // Drawing is held off while the grid is cleared and rebuilt. SetRows(size + 1) leaves only the
  // header when there are no items.
  grid.SetRedraw(false);
  grid.Clear();
  SetUpLicenceGrid(grid);
  grid.SetRows(static_cast<int>(items.size()) + 1);
  for (std::size_t i = 0; i < items.size(); ++i) FillLicenceRow(grid, static_cast<int>(i) + 1, items[i]);
  // The first product row is selected when there is one; otherwise the header is.
  grid.SetRow(grid.Rows() > 1 ? 1 : 0);
  grid.SetCol(0);
  grid.SetRedraw(true);
}

std::array<int, kLicenceColumns> LicenceColumnWidths(int clientWidthPx, int dpiX) {
  // Pixels become twips, using 96 dpi when the dpi is not positive. For example, 1055 px at 144
  // dpi with 1440 twips per inch gives 10540 twips. The rest is then 10000, split 4500, 1500, 1500
  // and 1500, and the last column gets 1000.
  const double width = static_cast<double>(clientWidthPx - 1) * kTwipsPerInch / (dpiX > 0 ? dpiX : 96);
  const double rest = width - kNumberTwips;
  // A grid narrower than the number column makes the shares negative; they are clamped to 0.
  auto twips = [](double v) { return v > 0 ? static_cast<int>(v) : 0; };
  std::array<int, kLicenceColumns> widths = {kNumberTwips, twips(rest / 100 * 45), twips(rest / 100 * 15),
                                             twips(rest / 100 * 15), twips(rest / 100 * 15), 0};
  // The last column takes exactly what is left, so that the columns fill
  // the grid without a scroll bar.
  widths[kColAlert] = twips(rest - widths[1] - widths[2] - widths[3] - widths[4]);
  return widths;
}

LicenceAction ActionOf(GridGesture gesture, int row, int column, int rows) {
  // Row 0 (the header) and any row past the last product ask for nothing.
  if (row < 1 || row > rows) return LicenceAction::None;
  switch (gesture) {
    // A left release toggles only on the Alert column. A right release anywhere on a product opens
    // the menu.
    case GridGesture::LeftRelease: return column == kColAlert ? LicenceAction::ToggleAlert : LicenceAction::None;
    case GridGesture::RightRelease: return LicenceAction::Menu;
    case GridGesture::DoubleClick:
      // This range covers the Sl.No, Software and Installations columns.
      if (column >= kColNumber && column <= kColInstallations) return LicenceAction::ShowInstalledOn;
      if (column == kColLicences || column == kColAlertLimit) return LicenceAction::Modify;
      return LicenceAction::None;
  }
  // Reached only for a gesture value outside the enumeration.
  return LicenceAction::None;
}

LicenceFields FieldsOf(const LicenceItem& item) {
  const bool unlimited = item.licences == kUnlimitedLicences;
  // Unlimited licences show as 0 with the flag set. LicencesOf turns the flag back into the
  // marker, so 0xFFFFFFFF → {unlimited, 0} → 0xFFFFFFFF.
  return {IsAlertOn(item), unlimited, unlimited ? 0 : item.licences, item.alertLimit};
}

std::uint32_t LicencesOf(const LicenceFields& fields) { return fields.unlimited ? kUnlimitedLicences : fields.licences; }

std::unique_ptr<OwnerMenuModel> LicenceMenuModel() {
  auto menu = std::make_unique<OwnerMenuModel>();
  menu->m_bGutter = false;
  menu->m_nGutterWidth = 14;
  menu->m_crGrayText = 0xA8A8A8;
  menu->m_crSeparator = 0x808080;
  menu->AppendTitle(0, COwnerMenuTitle(15, "Options", 0xFFB7B7, 0x000000, 0xFFFFFF));
  menu->AppendItem(0, COwnerMenuItem(ID_MODIFY_LICENCE, "&Modify Licence", 16));
  menu->AppendItem(0, COwnerMenuItem(ID_INSTALLED_PCS, "&Installed PCs", 16));
  menu->AppendSeparator(0, COwnerMenuSeparator(2));
  menu->AppendItem(0, COwnerMenuItem(ID_VIEW_ALL, "View &All", 16));
  menu->AppendItem(0, COwnerMenuItem(ID_VIEW_ALERTABLE, "View A&lertable", 16));
  menu->AppendItem(0, COwnerMenuItem(ID_VIEW_VIOLATED, "View &Violated", 16));
  return menu;
}

ToolTipTool LicenceHelpTool() {
  ToolTipTool tool;
  tool.AddFaceName("Courier New");
  // Each run of text gets its font size set again just before it.
  auto text = [&tool](const char* words) {
    tool.AddFontSize(9);
    tool.AddText(words);
  };
  tool.AddBold(true);
  text("Software Licence Management\n");
  tool.AddBold(false);
  text("This view helps you administer software licences automatically across your network.\n");
  tool.AddBold(true);
  text("How to do...\n");
  tool.AddBold(false);
  text("Listed here are the list of software installed across your LAN where Ostrel is installed.\n");
  // Bullets stay on for the four how-to lines and are turned off after them.
  tool.AddBullet(true);
  text("Double click on 'Software' or 'Installations' to view the list of PCs where the software is installed.\n");
  text("Double click on 'Licences' or 'Alert Limit' to modify the licences.\n");
  text("Click on Alert to enable or disable the alert for that software. A note will be sent when limit exceeds.\n");
  text("Right click to view the options.\n");
  tool.AddBullet(false);
  return tool;
}

}  // namespace ostrel
