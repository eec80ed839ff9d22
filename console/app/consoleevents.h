// ConsoleEvents carries what the link and command threads hand over to the
// part of the console it is for, by queued calls and by value: the link's
// look to the tray and to the document's first refresh, the end of the
// login to the session, notes and delivery reports to the note store (a
// note with its ticket, to be kept by the store's own thread), jobs to
// remote install, and START_BACKUP to the backup program. No window is
// touched from their threads, and none stands in between.
#pragma once

#include <QObject>

#include "console/core/link/linkevents.h"
#include "console/core/worker.h"

namespace ostrel {

class CNoteStore;
class COstrelDoc;
class CRemoteInstall;
class DesktopTray;

class ConsoleEvents : public LinkEvents {
 public:
  // `context` runs the calls on its thread and drops those still on their
  // way when it goes; it outlives none of the parts.
  ConsoleEvents(QObject* context, DesktopTray& tray, COstrelDoc& doc, CNoteStore& notes, CRemoteInstall& install);

  void TrayLookChanged(const TrayLook& look) override;
  void ForgetLogin() override;
  void NoteReceived(ForwardedNote note, NoteTicket ticket) override;
  void NoteReceipt(Bytes buffer, NoteTicket ticket) override;
  void RemoteInstallJob(Bytes buffer, std::uint32_t from) override;
  void StartBackup() override;

 private:
  template <typename F>
  void Post(F f) {
    QMetaObject::invokeMethod(context_, std::move(f), Qt::QueuedConnection);
  }

  QObject* context_;
  DesktopTray& tray_;
  COstrelDoc& doc_;
  CNoteStore& notes_;
  CRemoteInstall& install_;
  LatestValue<TrayLook> looks_;
};

}  // namespace ostrel
