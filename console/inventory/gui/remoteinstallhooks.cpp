// The desktop's side of remote install.
#include "console/inventory/gui/remoteinstallhooks.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "console/core/gui/errorbox.h"

namespace ostrel {

CRemoteInstall::Hooks DesktopRemoteInstallHooks(QWidget* frame) {
  // The QPointer turns null once the frame is destroyed, so later steps are dropped instead of
  // being posted to a deleted object.
  QPointer<QWidget> owner(frame);
  CRemoteInstall::Hooks hooks;
  hooks.onUi = [owner](std::function<void()> step) {
    if (owner) QMetaObject::invokeMethod(owner.data(), std::move(step), Qt::QueuedConnection);
  };
  hooks.ask = [owner](const RunQuestion& question, std::function<void(bool)> answer) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kProductName) + " - Remote install",
                                QString::fromStdString(RunQuestionText(question)), QMessageBox::Yes | QMessageBox::No,
                                owner.data());
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    // The box deletes itself once closed, and no local code waits for it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // Above the notes and the history window, which stay on top too.
    PutAboveNotes(*box);
    // Any close other than Yes, Escape included, answers false.
    QObject::connect(box, &QMessageBox::finished, box,
                     [answer = std::move(answer)](int result) { answer(result == QMessageBox::Yes); });
    box->show();
    box->raise();
    box->activateWindow();
  };
  hooks.open = [](const std::string& path) {
    // Gives whether the desktop could open the file with its default program.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  return hooks;
}

}  // namespace ostrel
