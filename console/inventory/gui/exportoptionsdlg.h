// CExportOptionsDlg: "Export Options", the groups of facts to export and
// whether equal cells are merged; OK asks for the workbook's file and runs
// the export of the machines' reports (CSysInfoExporter) with the busy
// window up. While it runs nothing closes the dialog, neither Esc nor the
// close box; it closes once the workbook is written, and stays open after a
// failure, which it explains.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/inventory/gui/exportfiledialog.h"
#include "console/inventory/sysinfoexporter.h"

class QCheckBox;
class QPushButton;

namespace ostrel {

// Opens the export options over the parent for the machines (wire text).
using ExportMachinesFn = std::function<void(const std::vector<std::string>& names, QWidget* parent)>;

class CExportOptionsDlg : public QDialog {
  Q_OBJECT

 public:
  // `revealProductKey`: the administrator is logged in, and the workbook
  // may hold the machines' product keys.
  CExportOptionsDlg(RequestEndpointFn server, bool revealProductKey, QWidget* parent = nullptr);
  ~CExportOptionsDlg() override;

  // Appends the machines (wire text) to the list to export.
  void SetPCList(const std::vector<std::string>& names);
  void OnOK();

  ReportExportOptions Options() const;
  // The check box with the caption ("Processor", ..., "Merge Cells").
  QCheckBox* Box(const QString& caption) const;
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  bool Exporting() const { return exporter_.IsRunning(); }

  // Where the file's name and the messages come from; tests replace them.
  AskExportFileFn m_askFile;
  std::function<void(const QString&)> m_inform;

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnExportDone(const ExportOutcome& outcome, const std::string& path);
  void SetRunning(bool running);

  std::map<QString, QCheckBox*> boxes_;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::vector<std::string> names_;
  bool revealProductKey_;
  CSysInfoExporter exporter_;
};

// The dialog, modally over the parent, for the machines; nothing without any.
void RunExportOptions(RequestEndpointFn server, const std::vector<std::string>& names, bool revealProductKey,
                      QWidget* parent);

}  // namespace ostrel
