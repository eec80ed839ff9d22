// The export options dialog.
#include "console/inventory/gui/exportoptionsdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "console/core/gui/busydlg.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/gui/errorbox.h"
#include "console/inventory/exportfile.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

// The boxes as the dialog lays them out, two a row; "Merge Cells" below.
constexpr const char* kGroups[] = {"Processor", "Memory", "Windows", "Computer",
                                   "Drives",    "Printers", "Devices", "Software"};
constexpr char kMergeCells[] = "Merge Cells";

}  // namespace

// The exporter is handed a function that queues each call it is given on this dialog's event loop.
// Its callbacks, the end of an export included, therefore run in the dialog's thread after the
// current event, not inside the exporter's own call.
CExportOptionsDlg::CExportOptionsDlg(RequestEndpointFn server, bool revealProductKey, QWidget* parent)
    : QDialog(parent),
      revealProductKey_(revealProductKey),
      exporter_(std::move(server), [this](std::function<void()> f) {
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
      }) {
  setWindowTitle("Export Options");
  setWindowFlags(kDialogFlags);
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Select the fields", this), 0, 0, 1, 2);
  // Eight groups fill rows 1 to 4, two to a row. For example, "Drives" has at = 4, so it goes to
  // row 1 + 4 / 2 = 3, column 4 % 2 = 0. "Merge Cells" takes row 5 across both columns.
  int at = 0;
  for (const char* caption : kGroups) {
    auto* box = new QCheckBox(caption, this);
    boxes_[caption] = box;
    grid->addWidget(box, 1 + at / 2, at % 2);
    ++at;
  }
  auto* merge = new QCheckBox(kMergeCells, this);
  boxes_[kMergeCells] = merge;
  grid->addWidget(merge, 5, 0, 1, 2, Qt::AlignHCenter);
  // Every box starts checked, "Merge Cells" included.
  for (auto& [caption, box] : boxes_) box->setChecked(true);
  ok_ = new QPushButton("OK", this);
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  grid->addWidget(ok_, 6, 0);
  grid->addWidget(cancel_, 6, 1);
  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel_, &QPushButton::clicked, this, &CExportOptionsDlg::reject);
  // The dialog is at least 240 px wide, takes its layout's height and cannot be resized.
  setFixedSize(sizeHint().expandedTo(QSize(240, 0)));

  m_askFile = [this] { return AskExportFile(this, kReportsFileName); };
  m_inform = [this](const QString& text) {
    ShowMessageBox(this, QMessageBox::Information, text);
  };
}

// Without this, the busy window and the wait cursor pushed by SetRunning(true) would outlive the
// dialog.
CExportOptionsDlg::~CExportOptionsDlg() {
  // An export cut short by the end of the console still gives back the busy window.
  if (Exporting()) SetRunning(false);
}

// Names are appended and never deduplicated, so calling this twice with the same list exports each
// machine twice.
void CExportOptionsDlg::SetPCList(const std::vector<std::string>& names) {
  names_.insert(names_.end(), names.begin(), names.end());
}

QCheckBox* CExportOptionsDlg::Box(const QString& caption) const {
  auto it = boxes_.find(caption);
  return it == boxes_.end() ? nullptr : it->second;
}

ReportExportOptions CExportOptionsDlg::Options() const {
  // The constructor made a box for every caption in kGroups and for kMergeCells, so Box never
  // misses here. The values follow the field order of ReportExportOptions.
  auto on = [this](const char* caption) { return Box(caption)->isChecked(); };
  return {on("Processor"), on("Memory"),  on("Windows"),  on("Computer"),  on("Drives"),
          on("Printers"),  on("Devices"), on("Software"), on(kMergeCells), revealProductKey_};
}

void CExportOptionsDlg::OnOK() {
  // A second OK while an export runs does nothing.
  if (Exporting()) return;
  // The options reach the exporter even when there is nothing to export or the user then cancels
  // the file dialog.
  exporter_.SetOptions(Options());
  if (names_.empty()) return;
  std::optional<std::string> path = m_askFile();
  if (!path) return;
  // The busy state is set before Start, so a start that fails at once is undone by the next line.
  SetRunning(true);
  // The path is copied into the callback because `path` is local and the export ends later.
  const bool started = exporter_.Start(names_, *path, [this, file = *path](const ExportOutcome& outcome) {
    OnExportDone(outcome, file);
  });
  if (!started) SetRunning(false);
}

// Each true pushes one override cursor and each false pops one. The calls must pair up, or the
// wait cursor stays.
void CExportOptionsDlg::SetRunning(bool running) {
  ok_->setEnabled(!running);
  cancel_->setEnabled(!running);
  if (running) {
    CBusyDlg::Instance().Show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
    CBusyDlg::Instance().Hide();
  }
}

void CExportOptionsDlg::OnExportDone(const ExportOutcome& outcome, const std::string& path) {
  SetRunning(false);
  // The failure text names the path in the form the user reads it.
  if (!outcome.written) {
    // The dialog stays: another file may do.
    m_inform(QString::fromStdString(ExportFailedText(DisplayPath(path).toStdString(), outcome.why)));
    return;
  }
  auto shown = [](const std::vector<std::string>& names) {
    std::vector<std::string> utf8;
    // Names from the outcome are wire text (CP1252) and are converted to UTF-8 for the message.
    for (const std::string& name : names) utf8.push_back(Cp1252ToUtf8(name));
    return utf8;
  };
  m_inform(QString::fromStdString(ExportCompletedText(shown(outcome.leftOut), shown(outcome.noReport))));
  // Only a written workbook closes the dialog.
  accept();
}

void CExportOptionsDlg::reject() {
  // Esc and Cancel do nothing while an export runs.
  if (!Exporting()) QDialog::reject();
}

void CExportOptionsDlg::closeEvent(QCloseEvent* event) {
  if (Exporting()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void RunExportOptions(RequestEndpointFn server, const std::vector<std::string>& names, bool revealProductKey,
                      QWidget* parent) {
  // An empty list opens nothing.
  if (names.empty()) return;
  // The dialog lives on the stack, so it and its exporter last until ExecAboveNotes returns.
  CExportOptionsDlg dialog(std::move(server), revealProductKey, parent);
  dialog.SetPCList(names);
  // Window modality blocks only the parent's window, not the whole console.
  dialog.setWindowModality(Qt::WindowModal);
  ExecAboveNotes(dialog);
}

}  // namespace ostrel
