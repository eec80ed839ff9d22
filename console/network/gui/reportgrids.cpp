// The report's two grids.
#include "console/network/gui/reportgrids.h"

#include "console/core/controls/gui/flexgridview.h"
#include "console/network/sysinfopages.h"

namespace ostrel {
namespace {

// Copies the grid's current font and changes only its point size.
FlexGridView* GridInFont(QWidget* parent, double pointSize) {
  auto* grid = new FlexGridView(parent);
  QFont font = grid->font();
  font.setPointSizeF(pointSize);
  grid->setFont(font);
  return grid;
}

}  // namespace

// The navigation grid gets the larger font; only the detail grid is designed here, and the caller
// fills the navigation pages.
std::pair<FlexGridView*, FlexGridView*> MakeReportGrids(QWidget* parent, const SysInfoPageStyle& style) {
  FlexGridView* navigation = GridInFont(parent, 9.75);
  FlexGridView* detail = GridInFont(parent, 8.25);
  DesignDetailGrid(detail->Model(), style);
  return {navigation, detail};
}

}  // namespace ostrel
