// Asking and opening on the desktop.
#include "console/core/gui/linkopener.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include "console/core/gui/errorbox.h"

namespace ostrel {

LinkOpener DesktopLinkOpener(QWidget* parent) {
  QPointer<QWidget> owner(parent);
  return {[owner](const std::string& question) {
            QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProductName), QString::fromStdString(question),
                            QMessageBox::Yes | QMessageBox::No, owner.data());
            box.setTextFormat(Qt::PlainText);
            box.setDefaultButton(QMessageBox::No);
            return ExecAboveNotes(box) == QMessageBox::Yes;
          },
          [](const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }};
}

}  // namespace ostrel
