// What the server link hands to the user-interface thread. The link and
// command threads call these; an implementation passes each value on by
// queued call and touches no window from the calling thread. The buffers
// belong to the receiver from then on.
#pragma once

#include <cstdint>

#include "console/core/link/linkstate.h"
#include "console/core/link/noteticket.h"
#include "protocol/bytes.h"
#include "protocol/noterecord.h"

namespace ostrel {

class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  // The tray's look changed; only the latest look matters.
  virtual void TrayLookChanged(const TrayLook& look) = 0;
  // The administrator session must end (watchdog, or another server).
  virtual void ForgetLogin() = 0;
  // A forwarded note, whole and within the command port's caps. Its
  // connection waits for the ticket's answer: Kept() once the note is
  // committed.
  virtual void NoteReceived(ForwardedNote note, NoteTicket ticket) = 0;
  // A delivery report (the N bytes after MESSAGE_ACK's u32 N). Its
  // connection waits as a note's does: Kept() once what it says is committed.
  virtual void NoteReceipt(Bytes buffer, NoteTicket ticket) = 0;
  // A remote-install job (the N bytes after COPY_EXECUTE_APP's u32 N) and
  // the address it came from (network byte order).
  virtual void RemoteInstallJob(Bytes buffer, std::uint32_t from) = 0;
  // START_BACKUP: "BackUp" has been written; the backup program is to start.
  virtual void StartBackup() = 0;
};

}  // namespace ostrel
