// The note relay. A note is read whole before anything is delivered: the
// header and the note record in memory, the body (which may be large) in a
// spool file of its own, each piece only once the spool has room for it.
// Then every recipient gets the note on a new connection to its console, one
// after the other, and a console sender learns who was missed. Notes are
// read and relayed side by side, each delivery in a place of the relay that
// is shared fairly among the senders' addresses and that takes one delivery
// at a time to each console, so that a slow sender or a slow recipient
// delays only its own notes. A recipient counts as reached only once its
// console has closed the connection in order after the whole note: a console
// that did not take it resets the connection instead, and that is reported as
// a failure, never as a delivery. A note dropped for want of room or of a
// place is reported as failed too, never dropped silently. Reading and
// delivering never keep more than one body piece in memory. Every wait on a
// peer is bounded by an idle time-out and by the transfer's budget (see
// TransferBudget), so that no sender can keep its request, and no recipient
// a place of the relay, for longer than the bytes warrant.
#include "server/msgprcs.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/fileio.h"
#include "platform/netsettings.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "protocol/noterecord.h"
#include "server/config.h"
#include "server/error.h"
#include "server/syslist.h"

namespace ostrel::server {

namespace {

// Reports a failed read from the caller's place; the read fails.
int ReadFailure(const ErrorPlace& where, const Connection& conn, const char* message) {
  ReportError(where, SEV_WARNING, message, conn.peerText, errno);
  return 1;
}

// The announced lengths, checked before anything is allocated for them.
int CheckLengths(const Connection& conn, std::uint32_t h, std::uint32_t c, std::uint32_t d) {
  if (h > kMaxNoteHeaderLength) return ReadFailure(ERROR_PLACE, conn, "Header buffer length out of range");
  if (c > kMaxNoteControlLength) return ReadFailure(ERROR_PLACE, conn, "Control buffer length out of range");
  if (std::uint64_t{d} > Settings().maxNoteBody)
    return ReadFailure(ERROR_PLACE, conn, "Data buffer length out of range");
  return 0;
}

using Clock = std::chrono::steady_clock;

// A wait that ends early when the server stops; false then.
bool PauseUntil(Clock::time_point end, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> guard(m);
  cv.wait_until(guard, stop, end, [] { return false; });
  return !stop.stop_requested();
}

// The sender's name is the peer's own claim; the acknowledgement still goes
// by it, but a claim that the system list contradicts is worth a line.
void NoteSenderMismatch(const Connection& conn, const std::string& sender) {
  std::optional<std::string> listed = SysList().GetSystemNameByIP(conn.peer);
  if (listed && !AsciiIEquals(*listed, sender))
    PeerLogPrintf(Log::Msg, conn.peerText, "Sender <%s> differs from <%s>, the name of %s\n", LoggedName(sender).c_str(),
                  LoggedName(*listed).c_str(), conn.peerText.c_str());
}

// The address of the machine of that name; 0 when it is not in the list.
std::uint32_t ConsoleAddress(const std::string& name, bool reportUnknown) {
  std::uint32_t addr = SysList().GetIPAddrByName(name);
  if (addr == 0 && reportUnknown) REPORT_ERROR(SEV_WARNING, "Can't get IP address for:", LoggedName(name), errno);
  return addr;
}

// A place in the relay for a delivery to the console at `addr`, within what
// the note may still wait. Running out writes one record for the note.
RelayPlaces::Place TakePlace(std::uint32_t from, std::uint32_t addr, RelayWait& wait, const std::string& context) {
  const Clock::time_point start = Clock::now();
  RelayPlaces::Place place = Deliveries().take(from, addr, start + wait.left, [&wait] {
    return wait.stop.stop_requested() || (wait.room && wait.room->cut());
  });
  wait.left -= std::min(wait.left, Clock::now() - start);
  const bool ended = wait.stop.stop_requested() || (wait.room && wait.room->cut());
  if (!place && !ended && !wait.ranOut) {
    wait.ranOut = true;
    REPORT_ERROR(SEV_WARNING, "Timed out waiting for the message relay", context, ETIMEDOUT);
  }
  return place;
}

// A connection to the command port of the console at `addr`; invalid on
// failure. Only the failure of this one recipient: running out of
// descriptors fails it too, and the server goes on.
Socket ConnectToConsole(const std::string& name, std::uint32_t addr, const std::string& dotted) {
  Socket s = ConnectTcp({addr, Relay().commandPort}, Relay().connectTimeoutMs);
  if (!s) {
    int err = errno;
    const char* message = IsSocketCreateError(err) ? "Can't open stream socket" : "Connect failed";
    REPORT_ERROR(SEV_WARNING, message, IsSocketCreateError(err) ? LoggedName(name) : dotted, err);
    return {};
  }
  return s;
}

TransferBudget SenderBudget() {
  return TransferBudget({Relay().readIdleTimeoutMs, Relay().transferBaseMs, Relay().receiveBytesPerSecond});
}

TransferBudget DeliveryBudget() {
  return TransferBudget({Relay().sendTimeoutMs, Relay().transferBaseMs, Relay().transferBytesPerSecond});
}

// Sends the buffer on the connection; false with the record written.
bool SendHead(const Socket& s, const Bytes& buffer, const std::string& dotted, TransferBudget& budget) {
  if (SendAll(s, buffer.data(), buffer.size(), budget)) return true;
  REPORT_ERROR(SEV_WARNING, "Unable to send message", dotted, errno);
  return false;
}

// A console closes as soon as it has the whole command: after the last
// byte it has a few seconds, and the time the bytes still queued for it need
// at the minimum rate. A console that never closes holds its place no longer.
TransferBudget CloseBudget(const Socket& s) {
  std::size_t queued = 0;
  UnacknowledgedBytes(s, queued);
  const std::uint64_t ms =
      std::uint64_t{static_cast<std::uint32_t>(Relay().closeWaitMs)} + queued * 1000 / Relay().transferBytesPerSecond;
  const int grace = static_cast<int>(std::min<std::uint64_t>(ms, std::numeric_limits<int>::max()));
  return TransferBudget({grace, grace, Relay().transferBytesPerSecond});
}

// Every byte sent is not yet every byte taken: a console that could not
// take the command (it cut the connection short, or had no room for it)
// resets the connection, one that took it closes in order. False, with the
// record written, unless it closed in order.
bool TakenByConsole(const Socket& s, const std::string& dotted) {
  TransferBudget budget = CloseBudget(s);
  if (AwaitOrderlyClose(s, budget)) return true;
  REPORT_ERROR(SEV_WARNING, "The console did not take the message", dotted, errno);
  return false;
}

// Delivers the note to one recipient; when its last byte had gone (or the
// delivery ended, if it failed before).
Clock::time_point Deliver(const std::string& name, const Bytes& head, const MessageRecord& record, RelayWait& wait,
                          std::string& failed) {
  Clock::time_point sent{};
  const bool reached = SendMessageToClientEx(name, head, record, wait, &sent) == 0;
  if (sent == Clock::time_point{}) sent = Clock::now();
  if (reached) {
    PeerLogPrintf(Log::Msg, record.fromText, "Message successfully sent to <%s>; from <%s>\n", LoggedName(name).c_str(),
                  LoggedName(record.sender).c_str());
    return sent;
  }
  PeerLogPrintf(Log::Msg, record.fromText, "Message send failed. Recipient = <%s>; From = <%s>\n",
                LoggedName(name).c_str(), LoggedName(record.sender).c_str());
  REPORT_ERROR(SEV_WARNING, "Unable to send message to the client", LoggedName(name), 0);
  failed += name;
  failed += ';';
  return sent;
}

// The sender has usually sent the trailing u32 that is never read; taking it
// in before the close makes the close a FIN, not a reset.
void DrainSender(const Connection& conn) { Drain(conn.sock, 200); }

// Names past the cap are not tried; one record says so for the whole note.
void NoteRefusedRecipients(const MessageRecord& record, std::size_t count) {
  if (count == 0) return;
  REPORT_ERROR(SEV_WARNING, "Too many recipients; the rest were not sent", LoggedName(record.sender), 0);
}

// A note whose room another note wanted: it came far too slowly, or it
// only waited for the relay.
constexpr char kNoteCut[] = "Note dropped to make room for others";
constexpr char kNoRoom[] = "Timed out waiting for room for the note body";

void NoteCut(const MessageRecord& record) {
  REPORT_ERROR(SEV_WARNING, kNoteCut, record.fromText, 0);
}

// Every recipient of a note that was not relayed, list by list, as failed.
void ReportDropped(const MessageRecord& record, std::stop_token stop) {
  if (record.source != MESSAGE_FROM_CONSOLE) return;
  Recipients plan = PlanRecipients(record, Relay().maxRecipients);
  std::string failed[3];
  for (int i = 0; i < 3; ++i) {
    for (const std::string& name : plan.send[i]) failed[i] += name + ';';
    failed[i] += plan.refused[i];
  }
  SendACKToSender(record, failed[0], failed[1], failed[2], stop);
}

RelayWait NoteWait(std::stop_token stop, const SpoolRoom::Claim* room) {
  return {std::chrono::milliseconds(Relay().lockTimeoutMs), std::move(stop), room};
}

void HandleNote(Connection& conn, MessageSource source) {
  if (ProcessMessage(conn, source) != 0) {
    // The record says it all; a line on standard error per failed note
    // would only fill a service's journal.
    REPORT_ERROR(SEV_WARNING, "Error while processing ostrel message", conn.peerText, errno);
    PeerLogPrintf(Log::Server, conn.peerText, "Negative acknowledgement sent to client = %s\n", conn.peerText.c_str());
  }
  DrainSender(conn);
}

}  // namespace

RelayOptions& Relay() { return Settings().relay; }

SpoolRoom& BodyRoom() {
  static SpoolRoom room([] {
    return SpoolRoom::Limits{Relay().maxSpoolBytes, std::chrono::milliseconds(Relay().lockTimeoutMs)};
  });
  return room;
}

RelayPlaces& Deliveries() {
  static RelayPlaces places([] { return Relay().maxDeliveries; });
  return places;
}

void AddToMessageQueue(MessageQueue& queue, MessageRecord record) { queue.push_back(std::move(record)); }

int RemoveFromMessageQueue(MessageQueue& queue) {
  if (queue.empty()) return 1;
  queue.pop_front();
  return 0;
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = std::min(list.find(';', start), list.size());
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

Recipients PlanRecipients(const MessageRecord& record, std::size_t cap) {
  Recipients plan;
  std::unordered_set<std::string> seen;
  const std::string* lists[3] = {&record.to, &record.cc, &record.bcc};
  for (int i = 0; i < (record.version >= NOTE_VERSION ? 3 : 1); ++i) {
    for (std::string& name : SplitNames(*lists[i])) {
      if (!seen.insert(AsciiLowerCopy(name)).second) continue;
      if (seen.size() <= cap) {
        plan.send[i].push_back(std::move(name));
      } else {
        plan.refused[i] += name + ';';
        ++plan.refusedCount;
      }
    }
  }
  return plan;
}

bool ParseNoteHeader(ByteView header, MessageRecord& record) {
  std::optional<NoteHeader> read = ReadNoteHeader(header);
  if (!read) return false;
  record.version = read->version;
  record.sender = std::move(read->sender);
  record.to = std::move(read->recipients.To);
  record.cc = std::move(read->recipients.Cc);
  record.bcc = std::move(read->recipients.Bcc);
  record.reserved1 = read->recipients.Reserved1;
  record.reserved2 = read->recipients.Reserved2;
  return true;
}

int ReadDataToMessageRecord(Connection& conn, MessageRecord& record) {
  // The note is read under the relay's own limits, from the code on.
  conn.budget.relimit(SenderBudget().limits());
  std::uint32_t h = 0, c = 0, d = 0;
  if (!conn.readU32(record.messageId)) return ReadFailure(ERROR_PLACE, conn, "Unable to read message ID");
  if (!conn.readU32(h)) return ReadFailure(ERROR_PLACE, conn, "Unable to read header buffer length");
  if (!conn.readU32(c)) return ReadFailure(ERROR_PLACE, conn, "Unable to read control buffer length");
  if (!conn.readU32(d)) return ReadFailure(ERROR_PLACE, conn, "Unable to read data buffer length");
  if (CheckLengths(conn, h, c, d) != 0) return 1;

  Bytes header(h);
  if (!conn.read(header.data(), h)) return ReadFailure(ERROR_PLACE, conn, "Unable to read header buffer");
  record.control.resize(c);
  if (!conn.read(record.control.data(), c)) return ReadFailure(ERROR_PLACE, conn, "Unable to read control buffer");
  // The header is parsed before the body is taken in: a broken one spools nothing.
  if (!ParseNoteHeader(header, record)) return ReadFailure(ERROR_PLACE, conn, "Unable to read header buffer");
  record.dataLength = d;
  record.room = BodyRoom().open(conn.peer, d, conn.sock.fd());
  const int received = RecvDataBuffer(conn, &record.spoolFile, d, &record.room);
  record.dropped = received == 2;
  return received == 0 ? 0 : 1;
}

int RecvDataBuffer(Connection& conn, std::string* bodyFile, std::uint32_t dataLength, SpoolRoom::Claim* room) {
  if (dataLength == 0) return ReadFailure(ERROR_PLACE, conn, "Unable to recv data buffer");
  std::string name;
  int fd = CreateTemporaryFile(kSpoolFileName, &name);
  if (fd < 0) return ReadFailure(ERROR_PLACE, conn, "Unable to open file for writing data buffer");
  Bytes piece(std::min<std::size_t>(dataLength, kBodyPieceSize));
  const char* failure = nullptr;
  // One wait for room for the whole note, however many pieces it waits for.
  Clock::duration roomWait = std::chrono::milliseconds(Relay().lockTimeoutMs);
  for (std::uint32_t left = dataLength; left > 0 && !failure;) {
    std::size_t n = std::min<std::size_t>(left, piece.size());
    const Clock::time_point asked = Clock::now();
    const bool roomTaken = !room || room->take(n, asked + roomWait, conn.cut);
    roomWait = std::max(roomWait - (Clock::now() - asked), Clock::duration::zero());
    if (!roomTaken)
      failure = room->cut() ? kNoteCut : kNoRoom;
    else if (!conn.read(piece.data(), n))
      failure = room && room->cut() ? kNoteCut : "Unable to recv data buffer";
    else if (!WriteFully(fd, piece.data(), n))
      failure = "Unable to write data buffer to file";
    left -= static_cast<std::uint32_t>(n);
  }
  int closeFailed = ::close(fd);
  if (!failure && closeFailed != 0) failure = "Unable to write data buffer to file";
  if (!failure) {
    *bodyFile = std::move(name);
    return 0;
  }
  int err = errno;
  ::unlink(name.c_str());
  errno = err;
  ReadFailure(ERROR_PLACE, conn, failure);
  return failure == kNoteCut || failure == kNoRoom ? 2 : 1;
}

int ProcessMessage(Connection& conn, MessageSource source) {
  MessageQueue queue;  // this relay's own
  MessageRecord record;
  record.source = source;
  record.from = conn.peer;
  record.fromText = conn.peerText;
  if (ReadDataToMessageRecord(conn, record) != 0) {
    record.room = {};
    // A connection the listener cut for a newcomer has its place freed:
    // its sender is told nothing more, which could hold that place again.
    if (record.dropped && !conn.cut.stop_requested()) ReportDropped(record, conn.stop);
    return 1;
  }
  record.room.setStage(SpoolRoom::Stage::Queued);
  NoteSenderMismatch(conn, record.sender);
  AddToMessageQueue(queue, std::move(record));
  return MessageDispatcher(queue, conn.stop);
}

int MessageDispatcher(MessageQueue& queue, std::stop_token stop) {
  while (!queue.empty()) {
    MessageRecord& record = queue.front();
    Bytes head = ConstructMessageBuffer(record);
    Recipients plan = PlanRecipients(record, Relay().maxRecipients);
    NoteRefusedRecipients(record, plan.refusedCount);
    RelayWait wait = NoteWait(stop, &record.room);
    std::string failed[3];
    bool stopped = false;
    // Each pause counts from the moment the previous note had all gone: the
    // wait for that console to take it and close falls within the pause.
    Clock::time_point last = Clock::now();
    for (int i = 0; i < 3 && !stopped; ++i) {
      for (const std::string& name : plan.send[i]) {
        // A note cut to make room goes to nobody more.
        if (record.room.cut()) {
          failed[i] += name + ';';
          continue;
        }
        if ((stopped = !PauseUntil(last + std::chrono::milliseconds(kDeliveryPauseMs), stop))) break;
        last = Deliver(name, head, record, wait, failed[i]);
      }
      failed[i] += plan.refused[i];
    }
    if (record.room.cut()) NoteCut(record);
    ::unlink(record.spoolFile.c_str());
    record.room = {};
    if (!stopped && PauseUntil(last + std::chrono::milliseconds(kAckPauseMs), stop) &&
        record.source == MESSAGE_FROM_CONSOLE)
      SendACKToSender(record, failed[0], failed[1], failed[2], stop);
    RemoveFromMessageQueue(queue);
  }
  return 0;
}

Bytes ConstructMessageBuffer(const MessageRecord& record) {
  Bytes header = WriteForwardedNoteHeader(
      {record.version, record.sender, {record.to, record.cc, record.bcc, record.reserved1, record.reserved2}});
  ByteWriter w;
  w.u16(MESSAGE).u32(record.messageId).u32(static_cast<std::uint32_t>(header.size()));
  w.u32(static_cast<std::uint32_t>(record.control.size())).u32(record.dataLength);
  w.raw(header).raw(record.control);
  return w.take();
}

Bytes ConstructAckBuffer(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                         const std::string& failedBcc) {
  ByteWriter w;
  w.u16(MESSAGE_ACK).u32(0).u32(record.messageId).str16(failedTo);
  if (record.version >= NOTE_VERSION) w.str16(failedCc).str16(failedBcc);
  // A failed list is at most its recipient list and one ";", which the
  // header's own 65535-byte limit keeps countable.
  if (!w.ok()) return {};
  w.patchU32(2, static_cast<std::uint32_t>(w.size() - 6));
  return w.take();
}

int SendMessageToClientEx(const std::string& name, const Bytes& head, const MessageRecord& record,
                          RelayWait& wait, std::chrono::steady_clock::time_point* sentAt) {
  const std::uint32_t addr = ConsoleAddress(name, true);
  if (addr == 0) return 1;
  const std::string dotted = Dotted(addr);
  RelayPlaces::Place place = TakePlace(record.from, addr, wait, record.fromText);
  if (!place) return 1;
  // Going out, the note keeps its room; waiting, it may lose it.
  record.room.setStage(SpoolRoom::Stage::Delivering);
  struct Waiting {
    const MessageRecord& record;
    ~Waiting() { record.room.setStage(SpoolRoom::Stage::Queued); }
  } waitingAgain{record};
  if (record.room.cut()) return 1;
  Socket s = ConnectToConsole(name, addr, dotted);
  if (!s) return 1;
  TransferBudget budget = DeliveryBudget();
  if (!SendHead(s, head, dotted, budget)) return 1;
  if (SendDataBuffer(s, dotted, record.spoolFile, record.dataLength, budget) != 0) {
    REPORT_ERROR(SEV_WARNING, "Unable to send data buffer", dotted, errno);
    return 1;
  }
  if (sentAt) *sentAt = Clock::now();
  return TakenByConsole(s, dotted) ? 0 : 1;
}

int SendDataBuffer(const Socket& sock, const std::string& peerText, const std::string& spoolFile,
                   std::uint32_t dataLength, TransferBudget& budget) {
  int fd = ::open(spoolFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const char* failure = fd < 0 ? "Unable to open file for reading data buffer" : nullptr;
  Bytes piece(std::min<std::size_t>(dataLength, kBodyPieceSize));
  for (std::uint32_t left = dataLength; left > 0 && !failure;) {
    std::size_t n = std::min<std::size_t>(left, piece.size());
    if (!ReadFully(fd, piece.data(), n))
      failure = "Unable to read data buffer from file";
    else if (!SendAll(sock, piece.data(), n, budget))
      failure = "Unable to send data buffer";
    left -= static_cast<std::uint32_t>(n);
  }
  int err = errno;
  if (fd >= 0) ::close(fd);
  if (!failure) return 0;
  errno = err;
  REPORT_ERROR(SEV_WARNING, failure, peerText, err);
  return 1;
}

int SendMessageToClient(const std::string& name, const Bytes& buffer, std::uint32_t from, std::stop_token stop) {
  if (buffer.empty()) return 1;
  const std::uint32_t addr = ConsoleAddress(name, false);
  if (addr == 0) return 1;
  const std::string dotted = Dotted(addr);
  RelayWait wait = NoteWait(std::move(stop), nullptr);
  RelayPlaces::Place place = TakePlace(from, addr, wait, dotted);
  if (!place) return 1;
  Socket s = ConnectToConsole(name, addr, dotted);
  TransferBudget budget = DeliveryBudget();
  if (!s || !SendHead(s, buffer, dotted, budget)) return 1;
  return TakenByConsole(s, dotted) ? 0 : 1;
}

int SendACKToSender(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                    const std::string& failedBcc, std::stop_token stop) {
  int result = SendMessageToClient(record.sender, ConstructAckBuffer(record, failedTo, failedCc, failedBcc),
                                   record.from, std::move(stop));
  if (result == 0) {
    PeerLogPrintf(Log::Msg, record.fromText, "Message ACK successfully sent to <%s>\n", LoggedName(record.sender).c_str());
  } else {
    PeerLogPrintf(Log::Msg, record.fromText, "Message ACK failed to <%s>\n", LoggedName(record.sender).c_str());
    REPORT_ERROR(SEV_WARNING, "Unable send ACK to sender", LoggedName(record.sender), 0);
  }
  return result;
}

// Before each note had a spool file of its own, the one being relayed had
// this name.
void RemoveStaleSpoolFile() { ::unlink(kSpoolFileName); }

void HandleMessageRequest(Connection& conn) { HandleNote(conn, MESSAGE_FROM_CONSOLE); }
void HandleApiMessageRequest(Connection& conn) { HandleNote(conn, MESSAGE_FROM_API); }

}  // namespace ostrel::server
