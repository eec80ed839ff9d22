// The error box.
#include "console/core/gui/errorbox.h"

#include <QMessageBox>
#include <QString>

namespace ostrel {

void ShowErrorBox(std::string_view message, int code, QWidget* parent) {
  QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  text += QStringLiteral("\nError Code = %1").arg(code);
  QMessageBox box(QMessageBox::NoIcon, kProductName, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace ostrel
