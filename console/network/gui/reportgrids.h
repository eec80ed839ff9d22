// The two grids of a machine's report, as the network window's report pane
// and the System Information dialog both show them: the navigation grid of
// the pages, and the detail grid that holds the page shown, designed for the
// pages of the one or the other.
#pragma once

#include <utility>

class QWidget;

namespace ostrel {

class FlexGridView;
struct SysInfoPageStyle;

// The navigation grid and the detail grid, children of `parent`, in their
// fonts; the detail grid has the style's columns, the navigation grid no
// pages yet.
std::pair<FlexGridView*, FlexGridView*> MakeReportGrids(QWidget* parent, const SysInfoPageStyle& style);

}  // namespace ostrel
