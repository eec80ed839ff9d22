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

// A received note on its way into the store: its record as received, its
// bytes, its ticket, and where it stands.
struct CNoteStore::Received {
  NoteRecord record;
  ForwardedNote note;
  NoteTicket ticket;
  std::uint16_t number = 0;
  std::string unkept;  // why the store cannot keep it; empty once written
};

// The command port measured the note against its caps; only its header and
// record are judged here. None, with the log's word, when either is broken.
std::optional<NoteRecord> CNoteStore::ReceivedRecord(const ForwardedNote& note) const {
  std::optional<NoteHeader> header = ReadForwardedNoteHeader(note.header());
  if (!header) return LogRefused("broken header"), std::nullopt;
  NoteRecord record;
  std::size_t position = 0;
  if (!ReadNoteRecord(note.control(), record, position)) return LogRefused("broken note record"), std::nullopt;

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
  return record;
}

// Writes the note's "C" and "D" into the store, uncommitted, under the next
// number; shown when a window will open for it, else hidden. `opening`
// counts the received notes open or about to open.
void CNoteStore::Stage(Received& r, std::optional<std::uint16_t>& next, std::size_t& opening) {
  if (!storage_) {
    r.unkept = storageProblem_.empty() ? "PostData cannot be used" : storageProblem_;
    return;
  }
  if (!next) {
    r.unkept = "the note store is full";
    return;
  }
  const bool shown = windows_ && opening < kMaxReceivedOpen;
  r.number = *next;
  r.record.Id = r.number;
  r.record.DisplayState = shown ? NOTE_SHOWN : NOTE_HIDDEN;
  const std::string cName = NoteStreamName('C', r.number), dName = NoteStreamName('D', r.number);
  if (!WriteRecord(r.number, r.record) || !storage_->Write(dName, r.note.body())) {
    WriteErrorLog("Socket Error! Unable to Receive, Message Socket!", errno);
    storage_->Remove(cName);
    storage_->Remove(dName);
    r.unkept = "PostData cannot be written";
    return;
  }
  if (shown) ++opening;
  // Once the numbers have gone round, the one after this may be taken: the
  // store's own list, with what this batch wrote, says which is free.
  const auto after = static_cast<std::uint16_t>(r.number + 1);
  next = r.number < kMaxNoteNumber && !storage_->Find(NoteStreamName('C', after)) &&
                 !storage_->Find(NoteStreamName('D', after))
             ? std::optional<std::uint16_t>(after)
             : NextNoteNumber(storage_->List());
}

// Notes that came together go into "PostData" with one commit; each ticket
// says "kept" only after it. Then the windows open, from what is in memory.
bool CNoteStore::KeepReceived(std::vector<Arrival> arrivals, bool show) {
  std::vector<Received> batch;
  std::optional<std::uint16_t> next;
  if (storage_) next = NextNoteNumber(storage_->List());
  std::size_t opening = ReceivedOpen();
  bool staged = false;
  for (auto& [note, ticket] : arrivals) {
    std::optional<NoteRecord> record = ReceivedRecord(note);
    if (!record) {
      ticket.NotKept();
      continue;
    }
    Received& r = batch.emplace_back(Received{std::move(*record), std::move(note), std::move(ticket), 0, {}});
    Stage(r, next, opening);
    staged = staged || r.unkept.empty();
  }
  if (staged && !Commit()) {
    WriteErrorLog("Socket Error! Unable to Receive, Message Socket!", errno);
    for (Received& r : batch) {
      if (!r.unkept.empty()) continue;
      storage_->Remove(NoteStreamName('C', r.number));
      storage_->Remove(NoteStreamName('D', r.number));
      r.unkept = "PostData cannot be written";
    }
  }
  bool allKept = !batch.empty() && batch.size() == arrivals.size();
  for (Received& r : batch) {
    if (r.unkept.empty()) {
      r.ticket.Kept();
    } else {
      r.ticket.NotKept();
      allKept = false;
    }
  }
  if (show) ShowReceived(batch);
  return allKept;
}

// Marked as being shown first, all together; past the open notes' bound, or
// without windows, they wait hidden in the tray's "&Show" list.
void CNoteStore::ShowReceived(std::vector<Received>& batch) {
  std::vector<std::uint16_t> shown;
  for (const Received& r : batch)
    if (r.unkept.empty() && r.record.DisplayState == NOTE_SHOWN) shown.push_back(r.number);
  MarkShowing(shown);
  for (Received& r : batch) {
    if (!r.unkept.empty()) {
      if (ReceivedOpen() < kMaxReceivedOpen) OpenUnkept(std::move(r.record), r.note.body(), r.unkept);
      continue;
    }
    if (r.record.DisplayState != NOTE_SHOWN) {
      Waiting(r.number, true);
      continue;
    }
    INoteWindow* window = OpenWindowFor(r.number, r.record, AsText(r.note.body()), NoClutterPlace(true), true);
    if (!window) {
      marks_.Clear(r.number);
      RewriteRecord(r.number, [](NoteRecord& record) { record.DisplayState = NOTE_HIDDEN; });
      Waiting(r.number, true);
    } else if (window->Note().Rect != r.record.Rect) {
      // Where its window stands, committed once the window has shown it.
      WriteRecord(r.number, window->Note());
    }
  }
}

bool CNoteStore::ReceiveNote(ForwardedNote note, NoteTicket ticket) {
  std::vector<Arrival> one;
  one.emplace_back(std::move(note), std::move(ticket));
  return KeepReceived(std::move(one), true);
}

void CNoteStore::Arrived(ForwardedNote note, NoteTicket ticket) {
  bool first;
  {
    std::lock_guard<std::mutex> guard(arrivedLock_);
    first = arrived_.empty();
    arrived_.emplace_back(std::move(note), std::move(ticket));
  }
  if (!first) return;
  if (!post_) return KeepArrived();
  post_([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) KeepArrived();
  });
}

void CNoteStore::KeepArrived(bool show) {
  std::vector<Arrival> arrivals;
  {
    std::lock_guard<std::mutex> guard(arrivedLock_);
    arrivals.swap(arrived_);
  }
  if (!arrivals.empty()) KeepReceived(std::move(arrivals), show);
}

bool CNoteStore::ApplyReceipt(ByteView buffer) {
  ByteReader in(buffer);
  std::uint32_t id = in.u32();
  std::string failedTo = in.str16();
  if (!in.ok() || id > kMaxNoteNumber) return true;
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
    if (!stored || !(stored->Flags & NOTE_SENT)) return true;
  }
  const bool kept = StoreFailedLists(number, failedTo, failedCc, failedBcc);
  auto window = std::find_if(open_.begin(), open_.end(),
                             [number](INoteWindow* w) { return w->IsStored() && w->Note().Id == number; });
  if (window != open_.end()) (*window)->OnSendResult(failedTo, failedCc, failedBcc);
  return kept;
}

}  // namespace ostrel
