// Machine reports as worksheet rows.
#include "console/inventory/reportexport.h"

#include <cstdio>

#include "console/inventory/reportfields.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

// Columns count from 1, as the sheet's do, so kPcName is column A and kValue is column E, the same
// columns as the header row.
enum Column { kPcName = 1, kCategory, kClass, kField, kValue };

// Writes the rows of one machine and merges what the options ask for.
class Writer {
 public:
  // The name is converted from Windows-1252 once here and repeated in every row. The options are
  // held by reference, so they must outlive the Writer, as they do inside WritePC.
  Writer(SheetModel& sheet, int row, const std::string& name, const ReportExportOptions& options)
      : sheet_(sheet), row_(row), name_(Cp1252ToUtf8(name)), options_(options) {}

  // This is the row the next Text or Number will fill. Callers note it before a group so they can
  // merge that group's rows afterwards.
  int row() const { return row_; }

  // Fills the four label columns of the current row, puts the converted wire text in the value
  // column, and moves on one row. Only cls and the value are converted; category and field are
  // literals.
  void Text(const char* category, const std::string& cls, const char* field, const std::string& wireValue) {
    Start(category, cls, field);
    sheet_.SetText(row_++, kValue, Cp1252ToUtf8(wireValue));
  }
  // Writes the value as a number cell rather than text. The class here is a literal, so it is not
  // converted.
  void Number(const char* category, const char* cls, const char* field, double value) {
    Start(category, cls, field);
    sheet_.SetNumber(row_++, kValue, value);
  }
  // Merges the rows written since firstRow, only when merging is on and at least one row was
  // written. A single row over a single column (for example, one floppy drive) still reaches
  // SheetModel::Merge, which refuses it as a one-cell block.
  void Merge(int firstRow, Column first, Column last) {
    if (options_.mergeCells && row_ - 1 >= firstRow) sheet_.Merge(firstRow, first, row_ - 1, last);
  }

 private:
  // Leaves row_ where it is; Text or Number writes the value and then advances.
  void Start(const char* category, const std::string& cls, const char* field) {
    sheet_.SetText(row_, kPcName, name_);
    sheet_.SetText(row_, kCategory, category);
    sheet_.SetText(row_, kClass, Cp1252ToUtf8(cls));
    sheet_.SetText(row_, kField, field);
  }

  SheetModel& sheet_;
  int row_;
  std::string name_;
  const ReportExportOptions& options_;
};

std::string Gigabytes(double value) { return FormatFixed(value, 2) + " GB"; }

// Each ticked part gets its class cells merged over its rows, and then the whole General section
// gets one Category cell over all of them. With nothing ticked, no rows are written and every
// merge is skipped.
void WriteGeneral(Writer& w, const MachineInfoRecord& r, const ReportExportOptions& o) {
  int start = w.row();
  if (o.processor) {
    int first = w.row();
    w.Text("General", "Processor", "Type", r.processorType);
    w.Text("General", "Processor", "Speed", r.processorSpeed);
    w.Text("General", "Processor", "Vendor", r.processorVendor);
    w.Number("General", "Processor", "No Of Processors", r.processorCount);
    w.Merge(first, kClass, kClass);
  }
  if (o.memory) {
    int first = w.row();
    w.Number("General", "Memory", "Size", r.memory);
    w.Merge(first, kClass, kClass);
  }
  if (o.windows) {
    int first = w.row();
    char version[96];
    std::snprintf(version, sizeof version, "%u.%u,%u ", r.majorVersion, r.minorVersion, r.buildNumber);
    w.Text("General", "Windows", "Version", r.osName);
    w.Text("General", "Windows", "Version Number", version + r.additionalInfo);
    w.Text("General", "Windows", "Product Id", r.productId);
    w.Text("General", "Windows", "Product Key", ShownProductKey(r.productKey, o.revealProductKey));
    w.Text("General", "Windows", "Registered Org", r.registeredOrganisation);
    w.Text("General", "Windows", "Registered To", r.registeredOwner);
    w.Merge(first, kClass, kClass);
  }
  if (o.computer) {
    int first = w.row();
    w.Text("General", "Computer", "System Name", r.systemName);
    w.Text("General", "Computer", "User Name", r.userName);
    w.Text("General", "Computer", "IP Address", r.ipAddress);
    w.Text("General", "Computer", "System Up Time", r.upTime);
    w.Merge(first, kClass, kClass);
  }
  w.Merge(start, kCategory, kCategory);
}

// Floppies, then hard drives (summed in single precision, as the totals
// always were), then CD-ROMs; other kinds are not exported.
void WriteDrives(Writer& w, const MachineInfoRecord& r) {
  // Only hard drives add to the totals. The two total rows are written even when there are none,
  // so this group always has at least two rows.
  float total = 0, free = 0;
  for (const char* type : {"Floppy Drive", "Hard Drive", "CD-ROM Drive"}) {
    int first = w.row();
    // Only hard drives show sizes; the other kinds get empty size cells, so every drive still
    // takes three rows.
    bool sized = std::string_view(type) == "Hard Drive";
    for (const DriveDetails& d : r.drives) {
      // Matching is by exact type text, so a drive whose type is none of the three strings is
      // skipped in every pass.
      if (d.driveType != type) continue;
      w.Text("Drives", d.driveType, "Drive", d.root);
      w.Text("Drives", d.driveType, "Total Space", sized ? Gigabytes(d.totalSpace) : "");
      w.Text("Drives", d.driveType, "Free Space", sized ? Gigabytes(d.freeSpace) : "");
      if (sized) total += d.totalSpace, free += d.freeSpace;
    }
    w.Merge(first, kClass, kClass);
  }
  int first = w.row();
  w.Text("Drives", "Hard Drive(Total)", "Tatal Space", Gigabytes(total));
  w.Text("Drives", "Hard Drive(Total)", "Free Space", Gigabytes(free));
  w.Merge(first, kClass, kClass);
}

void WritePrinters(Writer& w, const MachineInfoRecord& r) {
  // Local printers come first, then network ones; any other type is not written. Each type's rows
  // share one merged class cell.
  for (const char* type : {"Local", "Network"}) {
    int first = w.row();
    for (const PrinterDetails& p : r.printers) {
      if (p.type != type) continue;
      w.Text("Printers", p.type, "Name", p.name);
      w.Text("Printers", p.type, "Printer Path", p.path);
      w.Text("Printers", p.type, "Status", p.status);
    }
    w.Merge(first, kClass, kClass);
  }
}

// Classes of the system's own plumbing, and nameless ones, are left out.
bool SkippedClass(const std::string& name) { return name.empty() || IsSystemDeviceClass(name); }

// A class with every device hidden (hidden non-zero) writes no rows, and its merge is skipped
// because no row follows first.
void WriteDevices(Writer& w, const MachineInfoRecord& r) {
  for (const DeviceClass& c : r.deviceClasses) {
    if (SkippedClass(c.className)) continue;
    std::string cls = DeviceClassLabel(c.className);
    int first = w.row();
    for (const DeviceDetails& d : c.devices) {
      if (d.hidden != 0) continue;
      w.Text("Devices", cls, "Description", d.description);
      w.Text("Devices", cls, "Frindly Name", d.friendlyName);
      w.Text("Devices", cls, "Manufacturer", d.manufacturer);
    }
    w.Merge(first, kClass, kClass);
  }
}

}  // namespace

void WriteReportHeaderRow(SheetModel& sheet) {
  const char* heads[] = {"PC Name", "Category", "Class", "Field", "Value"};
  // The header cells and the bold cover columns 1 to 5, the same range as Column.
  for (int c = 0; c < 5; ++c) sheet.SetText(1, c + 1, heads[c]);
  sheet.SetBold(1, kPcName, kValue);
}

// Returns w.row(). For example, starting at row 2 with a record and only memory ticked, one row is
// written and 3 is returned.
int WritePC(SheetModel& sheet, int row, const std::string& name, const MachineInfoRecord* record,
            const std::vector<SoftwareInfo>* software, const ReportExportOptions& options) {
  Writer w(sheet, row, name, options);
  if (record) {
    WriteGeneral(w, *record, options);
    // The remaining groups run in the order drives, printers, devices, and each group's rows get
    // one merged Category cell.
    const struct {
      bool on;
      void (*write)(Writer&, const MachineInfoRecord&);
    } groups[] = {{options.drives, WriteDrives}, {options.printers, WritePrinters}, {options.devices, WriteDevices}};
    for (const auto& g : groups) {
      if (!g.on) continue;
      int first = w.row();
      g.write(w, *record);
      w.Merge(first, kCategory, kCategory);
    }
  }
  // Every program is one row with its name as the value. Category through Field are merged into
  // one block over those rows, since the three labels are the same.
  if (software && options.software) {
    int first = w.row();
    for (const SoftwareInfo& s : *software) w.Text("Software", "Software", "Software", s.name);
    w.Merge(first, kCategory, kField);
  }
  // The machine's name, written in every row, becomes one cell over all its rows. When nothing was
  // written, row_ still equals row and the merge is skipped.
  w.Merge(row, kPcName, kPcName);
  return w.row();
}

}  // namespace ostrel
