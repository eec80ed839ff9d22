// The licence window's table as plain logic: which products each view
// shows, how a product is emphasised (the grid and the export alike), the
// grid's columns and rows, their widths, and what a click on the grid asks
// for. The window over it only draws and asks.
//
//   "Sl.No" | "Software" | "Installations" | "Licences" | "Alert Limit" | "Alert"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <memory>

#include "console/core/controls/gridmodel.h"
#include "console/core/controls/ownermenu.h"
#include "console/core/controls/richtooltip.h"
#include "console/inventory/licenceitem.h"

namespace ostrel {

// The licence view's commands: its context menu, and the frame's
// "&View/&Licence" while the view is active.
inline constexpr unsigned ID_MODIFY_LICENCE = 32786;
inline constexpr unsigned ID_VIEW_ALL = 32814;
inline constexpr unsigned ID_VIEW_ALERTABLE = 32821;
inline constexpr unsigned ID_VIEW_ALERTABLE_ALSO = 32815;  // a second id the view answers the same way
inline constexpr unsigned ID_INSTALLED_PCS = 32819;
inline constexpr unsigned ID_VIEW_VIOLATED = 32820;

enum class LicenceFilter : std::uint8_t { All = 0, Alertable = 1, Violated = 2 };
// The filter a view command asks for; none for the other commands.
std::optional<LicenceFilter> FilterOfCommand(unsigned id);

// Any flag but 0 is on. Numbers compare unsigned; unlimited licences are
// never exceeded.
bool IsAlertOn(const LicenceItem& item);
bool IsOverLicensed(const LicenceItem& item);
bool IsOverAlertLimit(const LicenceItem& item);

// Over its licences: bold and red; over its alert limit: bold.
struct LicenceEmphasis {
  bool bold = false;
  bool red = false;
};
LicenceEmphasis EmphasisOf(const LicenceItem& item);
inline constexpr ColorRef kOverLicensedColor = 0x0000FF;

// The products a view shows: the rows of one table that a filter takes, in
// the table's order. The console holds the table once, shared by the client
// that fetched it and the view that shows it: the rows are indexes into it,
// and they stay valid while the client fetches a new table, which the view
// takes only when it rebuilds.
class LicenceRows {
 public:
  LicenceRows() = default;
  LicenceRows(std::shared_ptr<LicenceTable> table, LicenceFilter filter);
  // Every item of a table of their own.
  explicit LicenceRows(LicenceTable items);

  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  // The item of row i (from 0); i must be below size().
  const LicenceItem& operator[](std::size_t i) const { return (*table_)[index_[i]]; }
  LicenceItem& at(std::size_t i) { return (*table_)[index_[i]]; }

 private:
  std::shared_ptr<LicenceTable> table_;
  std::vector<std::size_t> index_;
};

enum LicenceColumn { kColNumber, kColSoftware, kColInstallations, kColLicences, kColAlertLimit, kColAlert };
inline constexpr int kLicenceColumns = 6;

// The grid's shape, behaviour and header row.
void SetUpLicenceGrid(GridModel& grid);
// Row r (from 1) of the grid shows the item: its number, texts, the alert's
// picture, and every cell with the item's emphasis.
void FillLicenceRow(GridModel& grid, int row, const LicenceItem& item);
// The whole table: the header and one row per item; the header alone when
// there is none, never rows of an earlier table.
void ShowLicenceRows(GridModel& grid, const LicenceRows& items);
// The columns' widths in twips for a grid this many pixels wide: 540 for
// the number, then 45, 15, 15 and 15 hundredths of the rest, and what is left.
std::array<int, kLicenceColumns> LicenceColumnWidths(int clientWidthPx, int dpiX);

// What a click on the grid asks for. Rows count from 1 (0 is the header);
// `rows` is the number of products shown.
enum class GridGesture { LeftRelease, RightRelease, DoubleClick };
enum class LicenceAction { None, ToggleAlert, ShowInstalledOn, Modify, Menu };
LicenceAction ActionOf(GridGesture gesture, int row, int column, int rows);

// The modify dialog's fields for a product: unlimited licences show as 0
// with "Unlimited" ticked; and the licences the fields stand for.
struct LicenceFields {
  bool alert = false;
  bool unlimited = false;
  std::uint32_t licences = 0;
  std::uint32_t alertLimit = 0;
};
LicenceFields FieldsOf(const LicenceItem& item);
std::uint32_t LicencesOf(const LicenceFields& fields);

// The view's context menu: the "Options" banner, "&Modify Licence",
// "&Installed PCs", and the three views.
std::unique_ptr<OwnerMenuModel> LicenceMenuModel();
// The help the tip over the grid gives.
ToolTipTool LicenceHelpTool();

}  // namespace ostrel
