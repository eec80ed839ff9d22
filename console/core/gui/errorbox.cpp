// The message boxes.
#include "console/core/gui/errorbox.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include "console/core/gui/desktopfocus.h"
#include "console/core/gui/desktopstacking.h"

namespace ostrel {

// Notes may stay on top of every window; a box or dialog joins them there,
// and as the newest window of that layer it opens above them.
void PutAboveNotes(QWidget& box) { StandAsDialog(box); }

int ExecAboveNotes(QDialog& box) {
  PutAboveNotes(box);
  // Once it shows: in front, with the keyboard, whichever window had it.
  QTimer::singleShot(0, &box, [&box] { TakeKeyboard(box); });
  QPointer<QWidget> over = box.parentWidget();
  const int answer = box.exec();
  GiveKeyboardBack(over);
  return answer;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton byDefault, Qt::WindowModality modality) {
  QMessageBox box(icon, kProductName, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  if (byDefault != QMessageBox::NoButton) box.setDefaultButton(byDefault);
  box.setWindowModality(modality);
  return static_cast<QMessageBox::StandardButton>(ExecAboveNotes(box));
}

void ShowErrorBox(std::string_view message, int code, QWidget* parent) {
  QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  text += QStringLiteral("\nError Code = %1").arg(code);
  ShowMessageBox(parent, QMessageBox::NoIcon, text);
}

}  // namespace ostrel
