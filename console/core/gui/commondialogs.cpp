// The colour and file dialogs.
#include "console/core/gui/commondialogs.h"

#include <QColorDialog>
#include <QFileDialog>

#include "console/core/gui/errorbox.h"

namespace ostrel {

// Cancelling, or accepting without a valid colour, gives nullopt. The dialog runs through
// ExecAboveNotes rather than its own exec.
std::optional<QColor> AskColor(QWidget* parent, const QColor& start) {
  QColorDialog dialog(start, parent);
  if (ExecAboveNotes(dialog) != QDialog::Accepted || !dialog.selectedColor().isValid()) return std::nullopt;
  return dialog.selectedColor();
}

QString AskSaveFileName(QWidget* parent, const QString& caption) {
  QFileDialog dialog(parent, caption);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Cancelling, or accepting with no file selected, gives an empty string; otherwise the first
  // selected file is returned.
  if (ExecAboveNotes(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().front();
}

}  // namespace ostrel
