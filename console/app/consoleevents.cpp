// What the link and command threads hand over, on the user-interface thread.
#include "console/app/consoleevents.h"

#include <memory>

#include "console/app/desktoptray.h"
#include "console/core/backup.h"
#include "console/core/ostreldoc.h"
#include "console/core/profile.h"
#include "console/inventory/remoteinstall.h"
#include "console/notes/notestore.h"

namespace ostrel {
namespace {

// What a thread hands over, shared with the queued call that carries it.
template <typename T>
std::shared_ptr<const T> Share(T value) {
  return std::make_shared<const T>(std::move(value));
}

}  // namespace

ConsoleEvents::ConsoleEvents(QObject* context, DesktopTray& tray, COstrelDoc& doc, CNoteStore& notes,
                             CRemoteInstall& install)
    : context_(context), tray_(tray), doc_(doc), notes_(notes), install_(install) {}

void ConsoleEvents::TrayLookChanged(const TrayLook& look) {
  if (!looks_.put(look)) return;
  Post([this] {
    const TrayLook latest = looks_.take();
    tray_.SetLook(latest);
    if (latest.connected) doc_.ServerFound();
  });
}

void ConsoleEvents::ForgetLogin() {
  Post([this] { doc_.ForgetLogin(); });
}

// The note waits in the store, which keeps it on its own thread.
void ConsoleEvents::NoteReceived(ForwardedNote note, NoteTicket ticket) {
  notes_.Arrived(std::move(note), std::move(ticket));
}

// The server hears the report taken once the store has it; a report that
// never runs (the console ends first) leaves its ticket unanswered.
void ConsoleEvents::NoteReceipt(Bytes buffer, NoteTicket ticket) {
  Post([this, b = Share(std::move(buffer)), ticket]() mutable {
    if (notes_.ApplyReceipt(*b)) ticket.Kept();
    else ticket.NotKept();
  });
}

void ConsoleEvents::RemoteInstallJob(Bytes buffer, std::uint32_t from) {
  Post([this, b = Share(std::move(buffer)), from] { install_.RunJob(*b, from); });
}

void ConsoleEvents::StartBackup() {
  Post([] { StartBackupProgram(GetProfileString(ProfileKey::BackupProgram)); });
}

}  // namespace ostrel
