// The export's save dialog.
#include "console/inventory/gui/exportfiledialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include "console/core/gui/errorbox.h"
#include "console/inventory/exportfile.h"

namespace ostrel {

QString DisplayPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::optional<std::string> AskExportFile(QWidget* parent, const char* defaultName) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  QFileDialog dialog(parent, QString(), QDir(folder).filePath(defaultName), kXlsxFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("xlsx");
  dialog.setWindowModality(Qt::WindowModal);
  if (ExecAboveNotes(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  const std::string path = WithXlsxExtension(QFile::encodeName(chosen).toStdString());
  // A name given another extension gets ".xlsx" after the dialog asked about
  // it: a workbook already under the new name is asked about here.
  if (path != QFile::encodeName(chosen).toStdString() && QFileInfo::exists(DisplayPath(path))) {
    const QString question = QString("%1 already exists.\nDo you want to replace it?").arg(DisplayPath(path));
    if (ShowMessageBox(parent, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return std::nullopt;
  }
  return path;
}

}  // namespace ostrel
