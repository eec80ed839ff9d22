// Asking and opening on the desktop.
#include "console/core/gui/linkopener.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include "console/core/gui/errorbox.h"

namespace ostrel {

// Returns LinkOpener's two callbacks: a question that counts as consent only when Yes is chosen,
// and opening the URL through QDesktopServices.
LinkOpener DesktopLinkOpener(QWidget* parent) {
  // A QPointer turns null if the parent is destroyed first, so a later question opens a box with
  // no parent.
  QPointer<QWidget> owner(parent);
  return {[owner](const std::string& question) {
            return ShowMessageBox(owner.data(), QMessageBox::Question, QString::fromStdString(question),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
          },
          [](const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }};
}

}  // namespace ostrel
