// The pages of a machine report as the system-information view and the
// System Information dialog show them: a navigation grid of five pages
// (General, Drives, Printers, Devices, Software) beside a detail grid that
// the page writers fill, and the view's counters of the machine list.
// Everything here writes GridModel only; the windows show the grids.
//
// The view and the dialog lay the same pages out with small differences;
// SysInfoPageStyle holds all of them, kViewPages and kDialogPages the two
// sets. Cells are written through TextArray with CellIndex. Report texts are
// wire text (Windows-1252) and become UTF-8 here; numbers are formatted
// alike in every locale.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/core/controls/gridmodel.h"
#include "console/core/machinelist.h"
#include "protocol/machinereport.h"

namespace ostrel {

enum SysInfoPage : int { kGeneralPage = 0, kDrivesPage, kPrintersPage, kDevicesPage, kSoftwarePage, kPageCount };

// One header section: the text, padded with blanks to the width.
struct HeaderSection {
  const char* text;
  int width;
};

struct SysInfoPageStyle {
  std::array<const char*, kPageCount> navTexts;
  int navColWidth;  // twips
  int generalRowHeightMin;  // twips; 0: left as it is
  std::array<HeaderSection, 3> generalHeader;
  std::array<HeaderSection, 4> drivesHeader;
  std::array<HeaderSection, 4> printersHeader;
  std::array<HeaderSection, 4> devicesHeader;
  int softwareHeaderWidth;
  // A text the probe left out shows as an empty cell, without the leading
  // blank (texts kept inside the probe's records are always written).
  bool missingTextsEmpty;
  // Device classes without a name are skipped like the nine system classes.
  bool skipUnnamedClasses;
  // The class "nodriver" (ASCII case folded) is shown as "Others".
  bool noDriverAsOthers;
  // With no device to list, the header row alone (else one empty row under it).
  bool devicesHeaderAlone;
  // The detail grid's colour outside its cells.
  ColorRef detailOutside;
};

extern const SysInfoPageStyle kViewPages;
extern const SysInfoPageStyle kDialogPages;

// The highlighted page of the navigation grid; the view and the dialog each
// keep one for the whole run.
struct SelectedPage {
  int row = 0;
  int col = 0;
};
SelectedPage& ViewSelectedPage();
SelectedPage& DialogSelectedPage();

// The navigation grid: five rows with the pages' icons and texts.
void BuildNavigationGrid(GridModel& nav, const SysInfoPageStyle& style);
// The look the detail grid is designed with: blue header texts, and columns
// as wide as their widest text, their header's at least.
void DesignDetailGrid(GridModel& detail, const SysInfoPageStyle& style);
// Moves the highlight (blue text) from the previously selected cell to the
// navigation grid's current cell, remembers it, and says which page it is.
int SelectPage(GridModel& nav, SelectedPage& selected);

// What a page is written from; null where there is nothing.
struct ReportData {
  const MachineInfoRecord* info = nullptr;
  const std::vector<SoftwareInfo>* software = nullptr;
  // The product key is a licence secret: shown only to a logged-in
  // administrator, else as asterisks of the same length.
  bool revealProductKey = false;
};

std::size_t CellIndex(const GridModel& grid, int row, int col);

void WriteGeneralPage(GridModel& grid, const MachineInfoRecord& info, const SysInfoPageStyle& style,
                      bool revealProductKey);
void WriteDrivesPage(GridModel& grid, const MachineInfoRecord& info, const SysInfoPageStyle& style);
void WritePrintersPage(GridModel& grid, const MachineInfoRecord& info, const SysInfoPageStyle& style);
void WriteDevicesPage(GridModel& grid, const MachineInfoRecord& info, const SysInfoPageStyle& style);
void WriteSoftwarePage(GridModel& grid, const std::vector<SoftwareInfo>& software, const SysInfoPageStyle& style);
// The page's writer. Without the record it needs (a machine without a
// stored report, or whose report could not be had) the page keeps its
// header and columns over one empty row: no other machine's data stays under
// the selected machine's title, and the grid never loses its shape.
void WritePage(int page, GridModel& grid, const ReportData& data, const SysInfoPageStyle& style);

// The view's eleven counters.
struct SysInfoCounters {
  std::string windows95, windows98, windowsNT, windows2000, windowsME, windowsXP;
  std::string others, total, running, upNoClient, down;
  bool operator==(const SysInfoCounters&) const = default;
};
// Before the first machine list.
SysInfoCounters InitialCounters();
SysInfoCounters CountMachines(const CMachineList& machines);

// The view's counters, counted again only when the machine list has changed
// since: a report arriving or another selection leaves them as they are.
class MachineCounters {
 public:
  // Counts the list when it changed since the last count, or was never
  // counted; true then.
  bool Update(const CMachineList& machines);
  const SysInfoCounters& Get() const { return counters_; }

 private:
  SysInfoCounters counters_ = InitialCounters();
  std::optional<std::uint64_t> counted_;  // the list's version they count
};

// "System Information", and " - " with the machine's name when one is selected.
std::string SysInfoTitle(const std::string& selectedPcUtf8);

}  // namespace ostrel
