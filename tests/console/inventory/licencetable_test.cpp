// The licence window's table as plain logic: what each view takes, the
// rows as the grid shows them (numbers unsigned, emphasis, the alert's
// picture), an empty table, the columns' widths and what clicks ask for.
#include <gtest/gtest.h>

#include "console/core/controls/artwork.h"
#include "console/inventory/licencetable.h"

namespace ostrel {
namespace {

constexpr std::uint32_t kBig = 0xFFFFFFFE;

// name, flag, installations, licences, alert limit
std::vector<LicenceItem> Items() {
  return {{1, "over", 5, 3, 10, "pc1;"},   {0, "limit", 5, 5, 4, ""},        {2, "plain", 5, 5, 5, ""},
          {0, "free", 9, kUnlimitedLicences, 3, ""}, {0, "huge", kBig, 7, kBig, ""},
          {0, "wide", 5, 0x80000000, 0xFFFFFFF0, ""}};
}

std::string Names(const LicenceRows& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) out += rows[i].name + " ";
  return out;
}

TEST(LicenceTable, EachViewTakesItsProductsInOrder) {
  const struct {
    LicenceFilter filter;
    const char* names;
  } cases[] = {{LicenceFilter::All, "over limit plain free huge wide "},
               // any flag but 0 is on
               {LicenceFilter::Alertable, "over plain "},
               // unsigned, and unlimited licences are never exceeded
               {LicenceFilter::Violated, "over huge "}};
  // The rows are the table's own items, not copies of them.
  const auto table = std::make_shared<LicenceTable>(Items());
  for (const auto& c : cases) EXPECT_EQ(Names(LicenceRows(table, c.filter)), c.names);
  const LicenceRows violated(table, LicenceFilter::Violated);
  EXPECT_EQ(&violated[1], &(*table)[4]);
  EXPECT_EQ(LicenceRows(nullptr, LicenceFilter::All).size(), 0u);
  EXPECT_EQ(FilterOfCommand(ID_VIEW_ALL), LicenceFilter::All);
  EXPECT_EQ(FilterOfCommand(ID_VIEW_ALERTABLE_ALSO), LicenceFilter::Alertable);
  EXPECT_EQ(FilterOfCommand(ID_MODIFY_LICENCE), std::nullopt);
}

TEST(LicenceTable, RowsAsTheGridShowsThem) {
  GridModel grid;
  ShowLicenceRows(grid, LicenceRows(Items()));
  ASSERT_EQ(grid.Rows(), 7);
  EXPECT_EQ(grid.Cols(), 6);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.FixedCols(), 0);
  EXPECT_EQ(grid.GetSelectionMode(), SelectionMode::ByRow);
  const char* heads[] = {"Sl.No", "Software", "Installations", "Licences", "Alert Limit", "Alert"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(grid.TextMatrix(0, c), heads[c]);
  const struct {
    int row;
    const char* texts[5];
    bool bold, red, alert;
  } rows[] = {{1, {"   1", "over", "  5", "  3", " 10"}, true, true, true},
              {2, {"   2", "limit", "  5", "  5", "  4"}, true, false, false},
              {3, {"   3", "plain", "  5", "  5", "  5"}, false, false, true},
              {4, {"   4", "free", "  9", "Unlimited", "  3"}, true, false, false},
              {5, {"   5", "huge", "4294967294", "  7", "4294967294"}, true, true, false},
              // compared unsigned: under both its licences and its limit
              {6, {"   6", "wide", "  5", "2147483648", "4294967280"}, false, false, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(grid.TextMatrix(r.row, c), r.texts[c]);
    EXPECT_EQ(grid.Cell(r.row, kColAlert).picture, static_cast<int>(r.alert ? Artwork::AlertOn : Artwork::AlertOff));
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(grid.Cell(r.row, c).fontBold, r.bold);
      EXPECT_EQ(grid.Cell(r.row, c).foreColor, r.red ? kOverLicensedColor : 0x000000);
    }
  }
  EXPECT_EQ(grid.Cell(1, kColSoftware).alignment, CellAlign::LeftCenter);
  EXPECT_EQ(grid.Cell(1, kColLicences).alignment, CellAlign::CenterCenter);

  // A view with no product shows the header alone, nothing of the rows before.
  ShowLicenceRows(grid, LicenceRows());
  EXPECT_EQ(grid.Rows(), 1);
  EXPECT_EQ(grid.TextMatrix(0, kColAlert), "Alert");
  EXPECT_EQ(grid.Row(), 0);
}

TEST(LicenceTable, ColumnsFillTheGrid) {
  // 1001 pixels at 96 per inch: 15000 twips, 540 for the number.
  const std::array<int, 6> widths = LicenceColumnWidths(1001, 96);
  EXPECT_EQ(widths, (std::array<int, 6>{540, 6507, 2169, 2169, 2169, 1446}));
  int sum = 0;
  for (int w : widths) sum += w;
  EXPECT_EQ(sum, 15000);
  EXPECT_EQ(LicenceColumnWidths(10, 96)[1], 0);  // too narrow: nothing negative
}

TEST(LicenceTable, WhatClicksAskFor) {
  using G = GridGesture;
  using A = LicenceAction;
  const struct {
    G gesture;
    int row, column;
    A action;
  } cases[] = {
      {G::LeftRelease, 1, kColAlert, A::ToggleAlert},  {G::LeftRelease, 1, kColLicences, A::None},
      {G::LeftRelease, 3, kColAlert, A::None},  // past the rows shown
      {G::RightRelease, 2, kColNumber, A::Menu},      {G::RightRelease, 0, kColNumber, A::None},
      {G::DoubleClick, 1, kColNumber, A::ShowInstalledOn}, {G::DoubleClick, 1, kColInstallations, A::ShowInstalledOn},
      {G::DoubleClick, 2, kColLicences, A::Modify},   {G::DoubleClick, 2, kColAlertLimit, A::Modify},
      {G::DoubleClick, 2, kColAlert, A::None},        {G::DoubleClick, 0, kColLicences, A::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ActionOf(c.gesture, c.row, c.column, 2), c.action) << c.row << "," << c.column;
}

TEST(LicenceTable, TheModifyDialogsFields) {
  LicenceItem unlimited{0, "x", 3, kUnlimitedLicences, 4, ""};
  LicenceFields f = FieldsOf(unlimited);
  EXPECT_TRUE(f.unlimited);
  EXPECT_EQ(f.licences, 0u);
  EXPECT_FALSE(f.alert);
  EXPECT_EQ(LicencesOf(f), kUnlimitedLicences);
  f.unlimited = false;
  f.licences = 12;
  EXPECT_EQ(LicencesOf(f), 12u);
  EXPECT_TRUE(FieldsOf({2, "y", 1, 6, 1, ""}).alert);
}

}  // namespace
}  // namespace ostrel
