// The note relay. A note is read whole before anything is delivered: the
// header and the note record in memory, the body (which may be large) in a
// file of the sender's connection. Notes are read side by side, so a slow
// sender delays only its own; only then does a note take the message mutex,
// its body become the spool file, and every recipient get the note on a new
// connection to its console, one after the other, and a console sender learn
// who was missed. A recipient counts as reached only once its console has
// closed the connection in order after the whole note: a console that did
// not take it resets the connection instead, and that is reported as a
// failure, never as a delivery. Reading and delivering never keep more than
// one body piece in memory. Every wait on a peer is bounded by an idle
// time-out and by the transfer's budget (see TransferBudget), so that no
// sender can keep its request, and no recipient the message mutex, for
// longer than the bytes warrant.
#include "server/msgprcs.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/fileio.h"
#include "platform/netsettings.h"
#include "platform/storemutex.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "protocol/noterecord.h"
#include "server/config.h"
#include "server/error.h"
#include "server/syslist.h"

namespace ostrel::server {

namespace {

MessageSource g_messageSource = MESSAGE_FROM_CONSOLE;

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

std::string Esc(const std::string& text) { return EscapeControl(text); }

// The sender's name is the peer's own claim; the acknowledgement still goes
// by it, but a claim that the system list contradicts is worth a line.
void NoteSenderMismatch(const Connection& conn, const std::string& sender) {
  std::optional<std::string> listed = SysList().GetSystemNameByIP(conn.peer);
  if (listed && !AsciiIEquals(*listed, sender))
    LogPrintf(Log::Msg, "Sender <%s> differs from <%s>, the name of %s\n", Esc(sender).c_str(), Esc(*listed).c_str(),
              conn.peerText.c_str());
}

// A connection to the command port of the machine of that name; invalid on
// failure. Only the failure of this one recipient: running out of
// descriptors fails it too, and the server goes on.
Socket ConnectToConsole(const std::string& name, bool reportUnknown, std::string& dotted) {
  std::uint32_t addr = SysList().GetIPAddrByName(name);
  if (addr == 0) {
    if (reportUnknown) REPORT_ERROR(SEV_WARNING, "Can't get IP address for:", LoggedName(name), errno);
    return {};
  }
  dotted = Dotted(addr);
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

// Every byte sent is not yet every byte taken: a console that could not
// take the command (it cut the connection short, or had no room for it)
// resets the connection, one that took it closes in order. False, with the
// record written, unless it closed in order.
bool TakenByConsole(const Socket& s, const std::string& dotted, TransferBudget& budget) {
  if (AwaitOrderlyClose(s, budget)) return true;
  REPORT_ERROR(SEV_WARNING, "The console did not take the message", dotted, errno);
  return false;
}

// Delivers the note to one recipient; when its last byte had gone (or the
// delivery ended, if it failed before).
Clock::time_point Deliver(const std::string& name, const Bytes& head, const MessageRecord& record,
                          std::string& failed) {
  Clock::time_point sent{};
  const bool reached = SendMessageToClientEx(name, head, record, &sent) == 0;
  if (sent == Clock::time_point{}) sent = Clock::now();
  if (reached) {
    LogPrintf(Log::Msg, "Message successfully sent to <%s>; from <%s>\n", Esc(name).c_str(), Esc(record.sender).c_str());
    return sent;
  }
  LogPrintf(Log::Msg, "Message send failed. Recipient = <%s>; From = <%s>\n", Esc(name).c_str(),
            Esc(record.sender).c_str());
  REPORT_ERROR(SEV_WARNING, "Unable to send message to the client", LoggedName(name), 0);
  failed += name;
  failed += ';';
  return sent;
}

// The sender has usually sent the trailing u32 that is never read; taking it
// in before the close makes the close a FIN, not a reset.
void DrainSender(const Connection& conn) { Drain(conn.sock, 200); }

// Another note has held the relay for too long; this one is dropped.
void WaitedTooLong(const Connection& conn) {
  REPORT_ERROR(SEV_WARNING, "Timed out waiting for the message relay", conn.peerText, ETIMEDOUT);
}

// Names past the cap are not tried; one record says so for the whole note.
void NoteRefusedRecipients(const MessageRecord& record, std::size_t count) {
  if (count == 0) return;
  REPORT_ERROR(SEV_WARNING, "Too many recipients; the rest were not sent", LoggedName(record.sender), 0);
}

// Makes the body of the note about to be relayed the spool file. A link or
// file planted under the spool name is replaced, never followed.
int MoveToSpool(const Connection& conn, MessageRecord& record) {
  if (::rename(record.spoolFile.c_str(), kSpoolFileName) != 0) {
    ::unlink(record.spoolFile.c_str());
    return ReadFailure(ERROR_PLACE, conn, "Unable to write data buffer to file");
  }
  record.spoolFile = kSpoolFileName;
  return 0;
}

// The body file of a note that is not relayed goes with it.
struct BodyFileGuard {
  const MessageRecord& record;
  ~BodyFileGuard() {
    if (!record.spoolFile.empty() && record.spoolFile != kSpoolFileName) ::unlink(record.spoolFile.c_str());
  }
};

void HandleNote(Connection& conn, MessageSource source) {
  if (ProcessMessage(conn, source) != 0) {
    // The record says it all; a line on standard error per failed note
    // would only fill a service's journal.
    REPORT_ERROR(SEV_WARNING, "Error while processing ostrel message", conn.peerText, errno);
    LogPrintf(Log::Server, "Negative acknowledgement sent to client = %s\n", conn.peerText.c_str());
  }
  DrainSender(conn);
}

}  // namespace

void SetMessageSource(MessageSource source) { g_messageSource = source; }
MessageSource GetMessageSource() { return g_messageSource; }

RelayOptions& Relay() { return Settings().relay; }

SpoolRoom::Claim& SpoolRoom::Claim::operator=(Claim&& o) noexcept {
  if (this != &o) {
    if (room_) room_->release(bytes_);
    room_ = std::exchange(o.room_, nullptr);
    bytes_ = o.bytes_;
  }
  return *this;
}

SpoolRoom::Claim::~Claim() {
  if (room_) room_->release(bytes_);
}

SpoolRoom::Claim SpoolRoom::claim(std::uint64_t bytes, std::uint64_t limit, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!changed_.wait_for(guard, timeout, [&] { return claims_ == 0 || used_ + bytes <= limit; })) return {};
  used_ += bytes;
  ++claims_;
  return Claim(this, bytes);
}

std::uint64_t SpoolRoom::used() const {
  std::lock_guard<std::mutex> guard(lock_);
  return used_;
}

void SpoolRoom::release(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    used_ -= bytes;
    --claims_;
  }
  changed_.notify_all();
}

SpoolRoom& BodyRoom() {
  static SpoolRoom room;
  return room;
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
  record.room = BodyRoom().claim(d, Relay().maxSpoolBytes, std::chrono::milliseconds(Relay().lockTimeoutMs));
  if (!record.room) return ReadFailure(ERROR_PLACE, conn, "Timed out waiting for room for the note body");
  return RecvDataBuffer(conn, &record.spoolFile, d);
}

int RecvDataBuffer(Connection& conn, std::string* bodyFile, std::uint32_t dataLength) {
  if (dataLength == 0) return ReadFailure(ERROR_PLACE, conn, "Unable to recv data buffer");
  std::string name;
  int fd = CreateTemporaryFile(kSpoolFileName, &name);
  if (fd < 0) return ReadFailure(ERROR_PLACE, conn, "Unable to open file for writing data buffer");
  Bytes piece(std::min<std::size_t>(dataLength, kBodyPieceSize));
  const char* failure = nullptr;
  for (std::uint32_t left = dataLength; left > 0 && !failure;) {
    std::size_t n = std::min<std::size_t>(left, piece.size());
    if (!conn.read(piece.data(), n))
      failure = "Unable to recv data buffer";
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
  return ReadFailure(ERROR_PLACE, conn, failure);
}

int ProcessMessage(Connection& conn, MessageSource source) {
  // Lives as long as the server; the message mutex guards it.
  static MessageQueue queue;
  MessageRecord record;
  BodyFileGuard body{record};
  if (ReadDataToMessageRecord(conn, record) != 0) return 1;
  StoreLock lock(Store::Message, std::chrono::milliseconds(Relay().lockTimeoutMs));
  if (!lock.owns()) {
    WaitedTooLong(conn);
    return 0;
  }
  SetMessageSource(source);
  if (MoveToSpool(conn, record) != 0) return 1;
  NoteSenderMismatch(conn, record.sender);
  AddToMessageQueue(queue, std::move(record));
  return MessageDispatcher(queue, conn.stop);
}

int MessageDispatcher(MessageQueue& queue, std::stop_token stop) {
  while (!queue.empty()) {
    const MessageRecord& record = queue.front();
    Bytes head = ConstructMessageBuffer(record);
    Recipients plan = PlanRecipients(record, Relay().maxRecipients);
    NoteRefusedRecipients(record, plan.refusedCount);
    std::string failed[3];
    bool stopped = false;
    // Each pause counts from the moment the previous note had all gone: the
    // wait for that console to take it and close falls within the pause.
    Clock::time_point last = Clock::now();
    for (int i = 0; i < 3 && !stopped; ++i) {
      for (const std::string& name : plan.send[i]) {
        if ((stopped = !PauseUntil(last + std::chrono::milliseconds(kDeliveryPauseMs), stop))) break;
        last = Deliver(name, head, record, failed[i]);
      }
      failed[i] += plan.refused[i];
    }
    ::unlink(record.spoolFile.c_str());
    if (!stopped && PauseUntil(last + std::chrono::milliseconds(kAckPauseMs), stop) &&
        GetMessageSource() == MESSAGE_FROM_CONSOLE)
      SendACKToSender(record, failed[0], failed[1], failed[2]);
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
                          std::chrono::steady_clock::time_point* sentAt) {
  std::string dotted;
  Socket s = ConnectToConsole(name, true, dotted);
  if (!s) return 1;
  TransferBudget budget = DeliveryBudget();
  if (!SendHead(s, head, dotted, budget)) return 1;
  if (SendDataBuffer(s, dotted, record.spoolFile, record.dataLength, budget) != 0) {
    REPORT_ERROR(SEV_WARNING, "Unable to send data buffer", dotted, errno);
    return 1;
  }
  if (sentAt) *sentAt = Clock::now();
  return TakenByConsole(s, dotted, budget) ? 0 : 1;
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

int SendMessageToClient(const std::string& name, const Bytes& buffer) {
  std::string dotted;
  if (buffer.empty()) return 1;
  Socket s = ConnectToConsole(name, false, dotted);
  TransferBudget budget = DeliveryBudget();
  if (!s || !SendHead(s, buffer, dotted, budget)) return 1;
  return TakenByConsole(s, dotted, budget) ? 0 : 1;
}

int SendACKToSender(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                    const std::string& failedBcc) {
  int result = SendMessageToClient(record.sender, ConstructAckBuffer(record, failedTo, failedCc, failedBcc));
  if (result == 0) {
    LogPrintf(Log::Msg, "Message ACK successfully sent to <%s>\n", Esc(record.sender).c_str());
  } else {
    LogPrintf(Log::Msg, "Message ACK failed to <%s>\n", Esc(record.sender).c_str());
    REPORT_ERROR(SEV_WARNING, "Unable send ACK to sender", LoggedName(record.sender), 0);
  }
  return result;
}

void RemoveStaleSpoolFile() { ::unlink(kSpoolFileName); }

void HandleMessageRequest(Connection& conn) { HandleNote(conn, MESSAGE_FROM_CONSOLE); }
void HandleApiMessageRequest(Connection& conn) { HandleNote(conn, MESSAGE_FROM_API); }

}  // namespace ostrel::server
