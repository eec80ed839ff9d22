// The report's pages, the navigation grid and the counters.
#include "console/network/sysinfopages.h"

#include <initializer_list>
#include <string_view>


#include "console/core/controls/artwork.h"
#include "console/inventory/reportfields.h"
#include "platform/textcodec.h"

namespace ostrel {

// The differences between the view and the dialog, side by side.
const SysInfoPageStyle kViewPages = {
    {"General    ", "Drives       ", "Printers     ", "Devices    ", "Software   "},
    1520,
    270,
    {{{"Class", 19}, {"Field", 48}, {"Value", 79}}},
    {{{"Type", 29}, {"Drive", 18}, {"Total Space", 42}, {" Free Space", 40}}},
    {{{"Printers", 30}, {"Name", 53}, {"Printer Path", 32}, {"Status", 19}}},
    {{{"Type", 17}, {"Devices", 52}, {"Friendly Name", 29}, {"Manufacturer", 27}}},
    148,
    false,
    false,
    false,
    false,
    0x808080,
};

// The dialog's set differs from the view's in narrower navigation and header widths, a General row
// height left as the grid has it (0), all four behaviour flags on, and a lighter colour outside
// the cells.
const SysInfoPageStyle kDialogPages = {
    {"General   ", "Drives      ", "Printers    ", "Devices   ", "Software  "},
    1403,
    0,
    {{{"Class", 16}, {"Field", 41}, {"Value", 67}}},
    {{{"Type", 27}, {"Drive", 13}, {"Total Space", 35}, {" Free Space", 38}}},
    {{{"Printers", 24}, {"Name", 47}, {"Printer Path", 28}, {"Status", 18}}},
    {{{"Type", 14}, {"Devices", 47}, {"Friendly Name", 24}, {"Manufacturer", 23}}},
    131,
    true,
    true,
    true,
    true,
    0xC0C0C0,
};

namespace {

// Black is the text of a navigation row that is not selected; blue marks the selected row and the
// detail grid's header texts.
constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kBlue = 0xFF0000;  // RGB(0, 0, 255)
// The navigation grid's least row height, in twips like the other heights here.
constexpr int kNavRowHeight = 400;
// One icon per page, in page order, so row i of the navigation grid gets the icon of page i.
constexpr Artwork kNavIcons[kPageCount] = {Artwork::NavGeneral, Artwork::NavDrives, Artwork::NavPrinters,
                                           Artwork::NavDevices, Artwork::NavSoftware};

// Pads with blanks up to `width` and never cuts a longer text: Pad("Class", 19) is "Class" and 14
// blanks, while a 25-character text stays 25 characters.
std::string Pad(const char* text, int width) {
  std::string s(text);
  if (static_cast<int>(s.size()) < width) s.append(static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

// Joins the padded sections with '|': the view's General header becomes "Class" padded to 19, '|',
// "Field" padded to 48, '|', "Value" padded to 79.
template <std::size_t N>
std::string Format(const std::array<HeaderSection, N>& sections) {
  std::string out;
  for (const auto& s : sections) {
    if (!out.empty()) out += '|';
    out += Pad(s.text, s.width);
  }
  return out;
}

std::string Int(long long value) { return std::to_string(value); }

// Texts joined by appending (GCC 12 misreads "text" + std::string as an
// overlapping copy).
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Report texts arrive as Windows-1252 and are shown as UTF-8.
std::string Show(const std::string& wire) { return Cp1252ToUtf8(wire); }

// A value cell: a blank, then the value. `probeOwned` marks texts the probe
// hands out on their own (which it may leave out), as against the texts
// kept inside its records.
std::string Value(const std::string& wire, const SysInfoPageStyle& style, bool probeOwned = true) {
  // Only the dialog's style drops an empty probe-owned text; otherwise an empty value still
  // becomes a cell holding one blank.
  if (style.missingTextsEmpty && probeOwned && wire.empty()) return {};
  return Join({" ", Show(wire)});
}

// The index depends on the grid's column count, so a page's SetCols must come before any Put on
// it; StartPage sees to that.
void Put(GridModel& grid, int row, int col, std::string text) {
  grid.SetTextArray(CellIndex(grid, row, col), std::move(text));
}

// A page's columns and header, as its writer and its empty form share them.
struct PageShape {
  int cols;
  int fixedCols;
  std::string format;
};

// The writers and the empty form in WritePage both take their shape from here, so a page left
// without data keeps the same columns and header as a filled one.
PageShape ShapeOf(int page, const SysInfoPageStyle& style) {
  switch (page) {
    case kGeneralPage: return {3, 1, Format(style.generalHeader)};
    case kDrivesPage: return {4, 1, Format(style.drivesHeader)};
    // Three columns asked for, four headers: the header makes the fourth.
    case kPrintersPage: return {3, 1, Format(style.printersHeader)};
    case kDevicesPage: return {4, 1, Format(style.devicesHeader)};
    // The software page is one column with no fixed column, headed "Softwares" padded to the
    // style's width.
    default: return {1, 0, Pad("Softwares", style.softwareHeaderWidth)};
  }
}

// Empties the grid and gives it the page's shape, header and `rows` rows.
void StartPage(GridModel& grid, int page, int rows, const SysInfoPageStyle& style) {
  // Clear comes first so no cell of the previous page or machine stays behind; the shape is then
  // set before the caller writes cells through CellIndex.
  const PageShape shape = ShapeOf(page, style);
  grid.Clear();
  if (page == kGeneralPage) grid.SetAllowUserResizing(UserResizing::Columns);
  grid.SetCols(shape.cols);
  grid.SetRows(rows);
  // A zero height in the style leaves the General page's row height as the grid has it.
  if (page == kGeneralPage && style.generalRowHeightMin) grid.SetRowHeightMin(style.generalRowHeightMin);
  grid.SetFixedRows(1);
  grid.SetFixedCols(shape.fixedCols);
  grid.SetFormatString(shape.format);
}

// The system device classes are skipped under either style; classes without a name only when the
// style asks for it.
bool SkippedClass(const std::string& name, const SysInfoPageStyle& style) {
  return (style.skipUnnamedClasses && name.empty()) || IsSystemDeviceClass(name);
}

}  // namespace

SelectedPage& ViewSelectedPage() {
  // A function-local static, made at the first call and kept for the whole run; it starts at row
  // 0, column 0.
  static SelectedPage page;
  return page;
}

SelectedPage& DialogSelectedPage() {
  static SelectedPage page;
  return page;
}

std::size_t CellIndex(const GridModel& grid, int row, int col) {
  // Row-major: with 4 columns, row 2, column 3 is cell 2 * 4 + 3 = 11.
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.Cols()) + static_cast<std::size_t>(col);
}

void BuildNavigationGrid(GridModel& nav, const SysInfoPageStyle& style) {
  GridColors colors;
  colors.backColor = 0xE1FFFF;  // RGB(255, 255, 225)
  nav.SetColors(colors);
  nav.SetFixedRows(0);
  nav.SetFixedCols(0);
  nav.SetCols(1);
  nav.SetRows(kPageCount);
  nav.SetRowHeightMin(kNavRowHeight);
  nav.SetColWidth(0, style.navColWidth);
  // Each row is made the current cell before the picture, alignment and text are set, as these
  // calls act on the current cell.
  for (int i = 0; i < kPageCount; ++i) {
    nav.SetRow(i);
    nav.SetCol(0);
    nav.SetPictureType(0);
    nav.SetCellAlignment(CellAlign::RightCenter);
    nav.SetCellPictureAlignment(CellAlign::LeftCenter);
    nav.SetCellPicture(static_cast<int>(kNavIcons[i]));
    nav.SetText(style.navTexts[static_cast<std::size_t>(i)]);
  }
}

void DesignDetailGrid(GridModel& detail, const SysInfoPageStyle& style) {
  GridColors colors;
  colors.foreColorFixed = kBlue;
  colors.backColorBkg = style.detailOutside;
  detail.SetColors(colors);
  // The headers' blanks give each column its least width; a longer value
  // (a version with its service pack, a maker's full name) widens it.
  detail.SetFitToText(true);
}

int SelectPage(GridModel& nav, SelectedPage& selected) {
  // The clicked cell is saved first: moving to the old selection to blacken it changes the current
  // cell, which is then restored and turned blue. Since the grid has one column, the row returned
  // is the page number.
  const int row = nav.Row(), col = nav.Col();
  nav.SetRow(selected.row);
  nav.SetCol(selected.col);
  nav.SetCellForeColor(kBlack);
  selected = {row, col};
  nav.SetRow(row);
  nav.SetCol(col);
  nav.SetCellForeColor(kBlue);
  return row;
}

void WriteGeneralPage(GridModel& grid, const MachineInfoRecord& info, const SysInfoPageStyle& style,
                      bool revealProductKey) {
  // Sixteen rows: the header row and the fifteen rows below.
  StartPage(grid, kGeneralPage, 16, style);
  const std::string key = ShownProductKey(info.productKey, revealProductKey);
  const struct {
    const char* group;
    const char* field;
    std::string value;
  } rows[] = {
      {"Processor", "Type", Value(info.processorType, style)},
      {"Processor", "Speed", Value(info.processorSpeed, style)},
      {"Processor", "Vendor", Value(info.processorVendor, style)},
      {"Processor", "Number of Processors", Join({" ", Int(info.processorCount)})},
      {"Memory", "Size", Join({" ", FormatFixed(info.memory, 1), " MB"})},
      {"Windows", "Version", Value(info.osName, style, false)},
      {"Windows", "Version Number",
       Join({" ", Int(info.majorVersion), ".", Int(info.minorVersion), ",", Int(info.buildNumber), " ",
             Show(info.additionalInfo)})},
      {"Windows", "Product Id", Value(info.productId, style)},
      {"Windows", "Product Key", Value(key, style)},
      {"Windows", "Registered Organization", Value(info.registeredOrganisation, style)},
      {"Windows", "Registered To", Value(info.registeredOwner, style)},
      {"Computer", "System Name", Value(info.systemName, style)},
      {"Computer", "User Name", Value(info.userName, style)},
      {"Computer", "IP Address", Value(info.ipAddress, style, false)},
      {"Computer", "System Up Time", Value(info.upTime, style)},
  };
  // Data rows start at 1, under the fixed header row.
  int r = 1;
  for (const auto& row : rows) {
    Put(grid, r, 0, row.group);
    Put(grid, r, 1, row.field);
    Put(grid, r, 2, row.value);
    if (r == 4) grid.SetMergeCol(0, true);
    ++r;
  }
  grid.SetMergeCol(0, true);
}

void WriteDrivesPage(GridModel& grid, const MachineInfoRecord& info, const SysInfoPageStyle& style) {
  // One row per drive at most, plus the header and the Total row, so every listed drive fits;
  // drives of any other type are not listed and leave rows empty at the end.
  StartPage(grid, kDrivesPage, static_cast<int>(info.drives.size()) + 2, style);
  int row = 1;
  for (const auto& d : info.drives) {
    if (d.driveType != "Floppy Drive") continue;
    Put(grid, row, 0, "Floppy Drives");
    Put(grid, row++, 1, Join({" ", Show(d.root)}));
  }
  double total = 0, free = 0;
  // Captures `row` by reference, so it writes the sizes into whichever row is being filled.
  auto sizes = [&](double t, double f) {
    Put(grid, row, 2, Join({" ", FormatFixed(t, 2), " GB"}));
    Put(grid, row, 3, Join({" ", FormatFixed(f, 2), " GB"}));
  };
  for (const auto& d : info.drives) {
    if (d.driveType != "Hard Drive") continue;
    Put(grid, row, 0, "Hard Drives");
    Put(grid, row, 1, Join({" ", Show(d.root)}));
    sizes(d.totalSpace, d.freeSpace);
    total += d.totalSpace;
    free += d.freeSpace;
    ++row;
  }
  // The sums of all hard drives: 40.00 GB and 80.00 GB give " 120.00 GB".
  Put(grid, row, 0, "Hard Drives");
  Put(grid, row, 1, " Total");
  sizes(total, free);
  ++row;
  for (const auto& d : info.drives) {
    if (d.driveType != "CD-ROM Drive") continue;
    Put(grid, row, 0, "CD-ROM Drive");
    Put(grid, row++, 1, Join({" ", Show(d.root)}));
  }
  grid.SetMergeCol(0, true);
}

void WritePrintersPage(GridModel& grid, const MachineInfoRecord& info, const SysInfoPageStyle& style) {
  const int count = static_cast<int>(info.printers.size());
  // Without printers the page still has one empty row under its header.
  StartPage(grid, kPrintersPage, count > 0 ? count + 1 : 2, style);
  int row = 1;
  // Local printers come first, then network ones; a printer of any other type is not listed.
  for (const auto& [type, label] : {std::pair{"Local", "Local Printers"}, std::pair{"Network", "Network Printers"}}) {
    for (const auto& p : info.printers) {
      if (p.type != type) continue;
      Put(grid, row, 0, label);
      Put(grid, row, 1, Value(p.name, style));
      Put(grid, row, 2, Value(p.path, style));
      Put(grid, row, 3, Value(p.status, style, false));
      ++row;
    }
  }
  grid.SetMergeCol(0, true);
}

void WriteDevicesPage(GridModel& grid, const MachineInfoRecord& info, const SysInfoPageStyle& style) {
  int count = 0;
  // Counted with the same skip rules as the loop below, so the row count matches the rows written.
  for (const auto& c : info.deviceClasses)
    if (!SkippedClass(c.className, style))
      for (const auto& d : c.devices) count += d.hidden == 0;
  // With no device to list, the dialog shows the header alone (one row); the view shows one empty
  // row under it.
  StartPage(grid, kDevicesPage, count > 0 || style.devicesHeaderAlone ? count + 1 : 2, style);
  int row = 1;
  for (const auto& c : info.deviceClasses) {
    if (SkippedClass(c.className, style)) continue;
    // The same label goes into column 0 of every device of the class, so the merged column shows
    // it once.
    const std::string type = Show(style.noDriverAsOthers ? DeviceClassLabel(c.className) : c.className);
    for (const auto& d : c.devices) {
      if (d.hidden != 0) continue;
      Put(grid, row, 0, type);
      Put(grid, row, 1, Value(d.description, style));
      Put(grid, row, 2, Value(d.friendlyName, style));
      Put(grid, row, 3, Value(d.manufacturer, style));
      ++row;
    }
  }
  grid.SetMergeCol(0, true);
}

void WriteSoftwarePage(GridModel& grid, const std::vector<SoftwareInfo>& software, const SysInfoPageStyle& style) {
  StartPage(grid, kSoftwarePage, static_cast<int>(software.size()) + 1, style);
  int row = 1;
  for (const auto& s : software) Put(grid, row++, 0, Value(s.name, style));
}

void WritePage(int page, GridModel& grid, const ReportData& data, const SysInfoPageStyle& style) {
  // The Software page depends only on the software list, every other page only on the machine
  // record.
  if (page == kSoftwarePage ? !data.software : !data.info) {
    StartPage(grid, page, 2, style);
    return;
  }
  switch (page) {
    case kGeneralPage: WriteGeneralPage(grid, *data.info, style, data.revealProductKey); break;
    case kDrivesPage: WriteDrivesPage(grid, *data.info, style); break;
    case kPrintersPage: WritePrintersPage(grid, *data.info, style); break;
    case kDevicesPage: WriteDevicesPage(grid, *data.info, style); break;
    case kSoftwarePage: WriteSoftwarePage(grid, *data.software, style); break;
    default: break;
  }
}

SysInfoCounters InitialCounters() {
  // These texts stand until the first machine list is counted.
  const std::string none = "-  0";
  return {none, none, none, none, none, none, " 0", "0", "0", "0", "0"};
}

SysInfoCounters CountMachines(const CMachineList& machines) {
  auto os = [](int n) { return Join({"- ", Int(n)}); };
  // Pads one-digit counts to two characters: 7 becomes " 7", 12 stays "12".
  auto state = [](int n) {
    std::string s = Int(n);
    return s.size() < 2 ? Join({" ", s}) : s;
  };
  // Machines of any other system are the total less these six: 10 machines with 7 of known systems
  // give " 3".
  const int known = machines.CountWindows95() + machines.CountWindows98() + machines.CountWindowsNT() +
                    machines.CountWindows2000() + machines.CountWindowsME() + machines.CountWindowsXP();
  const int total = static_cast<int>(machines.GetCount());
  return {os(machines.CountWindows95()),   os(machines.CountWindows98()), os(machines.CountWindowsNT()),
          os(machines.CountWindows2000()), os(machines.CountWindowsME()), os(machines.CountWindowsXP()),
          Join({" ", Int(total - known)}),        Int(total),                    state(machines.CountClientRunning()),
          state(machines.CountUpNoClient()), state(machines.CountDown())};
}

bool MachineCounters::Update(const CMachineList& machines) {
  // `counted_` starts empty, so the first call always counts; afterwards only a change of the
  // list's version counts again.
  if (counted_ == machines.Version()) return false;
  counters_ = CountMachines(machines);
  counted_ = machines.Version();
  return true;
}

// An empty name gives "System Information" alone; a name like "HOST" gives "System Information -
// HOST".
std::string SysInfoTitle(const std::string& selectedPcUtf8) {
  std::string title = "System Information";
  if (!selectedPcUtf8.empty()) {
    title += " - ";
    title += selectedPcUtf8;
  }
  return title;
}

}  // namespace ostrel
