// Note transfer: MESSAGE to the server (leg 1), a forwarded note from it
// (leg 2) and the delivery report MESSAGE_ACK. The note store's members that
// move notes over the network.
#include <algorithm>
#include <cerrno>

#include "console/core/errorlog.h"
#include "console/core/profile.h"
#include "console/notes/notestore.h"
#include "console/notes/notestreams.h"
#include "platform/hostname.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

void LogRefused(const char* why) { WriteErrorLog(std::string("Received note not stored: ") + why, 0); }

// This machine's name as the sender of its notes.
std::string SenderName() { return AsciiLowerCopy(ComputerName()); }

}  // namespace

bool CNoteStore::SendNote(INoteWindow* window) {
  if (!window || !storage_ || !sender_) return false;
  if (!SaveNote(window)) {
    Inform(kUnableToSave);
    return false;
  }
  std::uint16_t number = window->Note().Id;
  std::optional<Bytes> header = WriteNoteHeader(SenderName(), window->Recipients());
  std::optional<Bytes> control = storage_->Read(NoteStreamName('C', number));
  std::optional<Bytes> body = storage_->Read(NoteStreamName('D', number));
  if (!header || !control) return false;
  std::optional<Bytes> message =
      BuildNoteMessage(MESSAGE, number, *header, *control, body ? ByteView(*body) : ByteView());
  if (!message) return false;

  window->StartSendAnimation();
  std::uint64_t token = nextToken_++;
  sending_.push_back({token, number, window});
  sender_->Send(std::move(*message), [this, token](NoteSendResult result) { FinishSend(token, result); });
  return true;
}

void CNoteStore::MarkNoteSent(std::uint16_t number, INoteWindow* window) {
  if (window && window->IsStored() && window->Note().Id == number) {
    SetNoteFlags(number, window->Note().Flags | NOTE_READONLY | NOTE_SENT);
    window->MarkSent();
  } else if (std::optional<NoteRecord> stored = ReadRecord(number)) {
    SetNoteFlags(number, stored->Flags | NOTE_READONLY | NOTE_SENT);
  }
}

// Back on the user-interface thread: the window learns how the send went,
// when it is still open. After the delivery report the send had reached the
// server whatever its last bytes did; the report has said everything.
void CNoteStore::FinishSend(std::uint64_t token, NoteSendResult result) {
  auto it = std::find_if(sending_.begin(), sending_.end(), [token](const Sending& s) { return s.token == token; });
  if (it == sending_.end()) return;
  const Sending send = *it;
  sending_.erase(it);
  if (send.reported) return;
  if (result == NoteSendResult::Sent)
    MarkNoteSent(send.number, send.window);
  else if (send.window)
    send.window->OnSendFailed();
}

// "C" and "D" go into the file together or not at all.
bool CNoteStore::StoreReceived(std::uint16_t number, const NoteRecord& record, ByteView body) {
  std::string cName = NoteStreamName('C', number), dName = NoteStreamName('D', number);
  bool ok = WriteRecord(number, record) && storage_->Write(dName, body);
  if (ok && Commit()) return true;
  int err = errno;
  storage_->Remove(cName);
  storage_->Remove(dName);
  WriteErrorLog("Socket Error! Unable to Receive, Message Socket!", err);
  return false;
}

// The command port measured the note against its caps; only its header and
// record are judged here.
bool CNoteStore::ReceiveNote(const ForwardedNote& note) {
  std::optional<NoteHeader> header = ReadForwardedNoteHeader(note.header());
  if (!header) return LogRefused("broken header"), false;
  NoteRecord record;
  std::size_t position = 0;
  if (!ReadNoteRecord(note.control(), record, position)) return LogRefused("broken note record"), false;
  const ByteView body = note.body();

  record.Version = NOTE_VERSION;
  record.Sender = header->sender;
  record.ReceivedTo = header->recipients.To;
  record.ReceivedCc = header->recipients.Cc;
  record.Flags = NOTE_READONLY | NOTE_RECEIVED;
  for (std::string* list : {&record.SentTo, &record.SentCc, &record.SentBcc, &record.FailedTo, &record.FailedCc,
                            &record.FailedBcc})
    list->clear();
  std::optional<NoClutterSettings> noClutter = GetNoClutter();
  if (noClutter && noClutter->on)
    record.Rect = {noClutter->rect.left, noClutter->rect.top, noClutter->rect.right, noClutter->rect.bottom};
  if (screen_) record.Rect = ClampToScreen(record.Rect, *screen_);
  record.StayOnTop = GetShowReceivedOnTop() ? 1 : 0;

  std::string unkept;  // why the store cannot keep the note
  std::uint16_t number = 0;
  if (!storage_) {
    unkept = storageProblem_.empty() ? "PostData cannot be used" : storageProblem_;
  } else if (std::optional<std::uint16_t> next = NextNoteNumber(storage_->List()); !next) {
    unkept = "the note store is full";
  } else {
    number = *next;
    record.Id = number;
    if (!StoreReceived(number, record, body)) unkept = "PostData cannot be written";
  }
  if (!unkept.empty()) {
    OpenUnkept(std::move(record), body, unkept);
    return false;
  }
  // Without a window to show it in, the note waits in the tray's "&Show" list.
  if (!OpenNote(number, true)) RewriteRecord(number, [](NoteRecord& r) { r.DisplayState = NOTE_HIDDEN; });
  return true;
}

void CNoteStore::ApplyReceipt(ByteView buffer) {
  ByteReader in(buffer);
  std::uint32_t id = in.u32();
  std::string failedTo = in.str16();
  if (!in.ok() || id > kMaxNoteNumber) return;
  // A missing Cc or Bcc list (an old server's report) is an empty one.
  std::string failedCc = in.str16();
  std::string failedBcc = in.str16();
  const auto number = static_cast<std::uint16_t>(id);
  // The server relays a note before this side hears how its send ended, so
  // the report may come first: the note reached the server, it is sent.
  auto sending = std::find_if(sending_.begin(), sending_.end(),
                              [number](const Sending& s) { return s.number == number && !s.reported; });
  if (sending != sending_.end()) {
    sending->reported = true;
    MarkNoteSent(number, sending->window);
  } else {
    // Otherwise only a note that went out from here takes a report.
    std::optional<NoteRecord> stored = ReadRecord(number);
    if (!stored || !(stored->Flags & NOTE_SENT)) return;
  }
  StoreFailedLists(number, failedTo, failedCc, failedBcc);
  auto window = std::find_if(open_.begin(), open_.end(),
                             [number](INoteWindow* w) { return w->IsStored() && w->Note().Id == number; });
  if (window != open_.end()) (*window)->OnSendResult(failedTo, failedCc, failedBcc);
}

}  // namespace ostrel
