// The note relay. A note is read whole before anything is delivered: the
// header and the note record in memory, the body (which may be large) in the
// spool file. Then every recipient gets the note on a new connection to its
// console, one after the other, and a console sender learns who was missed.
// Reading and delivering never keep more than one body piece in memory.
// Every wait on a peer is bounded twice: by an idle time-out and by a deadline
// for the whole transfer, so that no peer can hold the message mutex for
// longer than its note's size warrants.
#include "server/msgprcs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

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

void Warn(std::string_view message, int code = errno) { ErrorHandler(SEV_WARNING, message, ERRSRC_CRT, code); }

// Writes the error record and the warning for a failed read; the read fails.
int ReadFailure(const Connection& conn, const char* message) {
  ERROR_RECORD(message, conn.peerText);
  Warn(message);
  return 1;
}

// Waits until the socket is ready for `events`, for at most the idle time-out
// and never past the deadline; false with errno set otherwise.
bool WaitReady(const Socket& s, short events, int idleTimeoutMs, Deadline deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    long long wait = idleTimeoutMs < 0 ? left : std::min<long long>(left, idleTimeoutMs);
    pollfd p{s.fd(), events, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(wait, INT_MAX)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0) break;
  }
  errno = ETIMEDOUT;
  return false;
}

bool ReadExactly(const Connection& conn, void* buf, std::size_t n, Deadline deadline) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    if (!WaitReady(conn.sock, POLLIN, Relay().readIdleTimeoutMs, deadline)) return false;
    ssize_t got = ::recv(conn.sock.fd(), p, n, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ReadU32(const Connection& conn, std::uint32_t& v, Deadline deadline) {
  std::uint8_t b[4];
  if (!ReadExactly(conn, b, sizeof b, deadline)) return false;
  v = ByteReader(b).u32();
  return true;
}

bool SendBefore(const Socket& s, const std::uint8_t* p, std::size_t n, Deadline deadline) {
  while (n > 0) {
    if (!WaitReady(s, POLLOUT, Relay().sendTimeoutMs, deadline)) return false;
    ssize_t sent = ::send(s.fd(), p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// A fresh file only this user can read. Whatever has the name is removed
// first, so a planted link is never followed.
int CreateSpoolFile(const std::string& name) {
  ::unlink(name.c_str());
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The announced lengths, checked before anything is allocated for them.
int CheckLengths(const Connection& conn, std::uint32_t h, std::uint32_t c, std::uint32_t d) {
  if (h > kMaxNoteHeaderLength) return ReadFailure(conn, "Header buffer length out of range");
  if (c > kMaxNoteControlLength) return ReadFailure(conn, "Control buffer length out of range");
  if (std::uint64_t{d} > Settings().maxNoteBody) return ReadFailure(conn, "Data buffer length out of range");
  return 0;
}

// A wait that ends early when the server stops; false then.
bool Pause(int ms, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> guard(m);
  cv.wait_for(guard, stop, std::chrono::milliseconds(ms), [] { return false; });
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

// socket() itself failing, as opposed to the connection.
bool OutOfSockets(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

// A connection to the command port of the machine of that name; invalid on
// failure. Only the failure of this one recipient: running out of
// descriptors fails it too, and the server goes on.
Socket ConnectToConsole(const std::string& name, bool reportUnknown, std::string& dotted) {
  std::uint32_t addr = SysList().GetIPAddrByName(name);
  if (addr == 0) {
    if (reportUnknown) ERROR_RECORD("Can't get IP address for:", Esc(name));
    return {};
  }
  dotted = Dotted(addr);
  Socket s = ConnectTcp({addr, Relay().commandPort}, Relay().connectTimeoutMs);
  if (!s) {
    int err = errno;
    const char* message = OutOfSockets(err) ? "Can't open stream socket" : "Connect failed";
    ERROR_RECORD(message, OutOfSockets(err) ? Esc(name) : dotted);
    Warn(message, err);
    return {};
  }
  SetIoTimeouts(s, Relay().sendTimeoutMs);
  return s;
}

// Sends the buffer on the connection; false with the record written.
bool SendHead(const Socket& s, const Bytes& buffer, const std::string& dotted, Deadline deadline) {
  if (SendBefore(s, buffer.data(), buffer.size(), deadline)) return true;
  ERROR_RECORD("Unable to send message", dotted);
  Warn("Unable to send message");
  return false;
}

void Deliver(const std::string& name, const Bytes& head, const MessageRecord& record, std::string& failed) {
  if (SendMessageToClientEx(name, head, record) == 0) {
    LogPrintf(Log::Msg, "Message successfully sent to <%s>; from <%s>\n", Esc(name).c_str(), Esc(record.sender).c_str());
    return;
  }
  LogPrintf(Log::Msg, "Message send failed. Recipient = <%s>; From = <%s>\n", Esc(name).c_str(),
            Esc(record.sender).c_str());
  ERROR_RECORD("Unable to send message to the client", Esc(name));
  Warn("Unable to send message to the client", 0);
  failed += name;
  failed += ';';
}

// The sender has usually sent the trailing u32 that is never read; taking it
// in before the close makes the close a FIN, not a reset.
void DrainSender(const Connection& conn) { Drain(conn.sock, 200); }

// Another note has held the relay for too long; this one is dropped.
void WaitedTooLong(const Connection& conn) {
  ERROR_RECORD("Timed out waiting for the message relay", conn.peerText);
  Warn("Timed out waiting for the message relay", ETIMEDOUT);
}

// Names past the cap are not tried; one record says so for the whole note.
void NoteRefusedRecipients(const MessageRecord& record, std::size_t count) {
  if (count == 0) return;
  ERROR_RECORD("Too many recipients; the rest were not sent", Esc(record.sender));
  Warn("Too many recipients; the rest were not sent", 0);
}

void HandleNote(Connection& conn, MessageSource source) {
  {
    StoreLock lock(Store::Message, std::chrono::milliseconds(Relay().lockTimeoutMs));
    if (!lock.owns()) {
      WaitedTooLong(conn);
      DrainSender(conn);
      return;
    }
    SetMessageSource(source);
    if (ProcessMessage(conn) != 0) {
      std::fprintf(stderr, "File = %s -- Line = %d\n", __FILE_NAME__, __LINE__);
      ERROR_RECORD("Error while processing ostrel message", conn.peerText);
      LogPrintf(Log::Server, "Negative acknowledgement sent to client = %s\n", conn.peerText.c_str());
    }
  }
  DrainSender(conn);
}

}  // namespace

void SetMessageSource(MessageSource source) { g_messageSource = source; }
MessageSource GetMessageSource() { return g_messageSource; }

RelayOptions& Relay() {
  static RelayOptions options{Net().clientCommandPort};
  return options;
}

Deadline TransferDeadline(std::uint64_t bytes, Deadline start) {
  std::uint64_t rate = std::max<std::uint32_t>(Relay().transferBytesPerSecond, 1);
  auto allowed = std::chrono::milliseconds(Relay().transferBaseMs) + std::chrono::milliseconds(bytes * 1000 / rate);
  return start + allowed;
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
  ByteReader r(header);
  record.version = r.u16be();
  record.sender = r.str16();
  record.to = r.str16();
  if (record.version >= NOTE_VERSION) {
    record.cc = r.str16();
    record.bcc = r.str16();
    record.reserved1 = r.u32();
    record.reserved2 = r.u32();
  }
  return r.ok();
}

int ReadDataToMessageRecord(Connection& conn, MessageRecord& record) {
  std::uint32_t h = 0, c = 0, d = 0;
  // The whole note must be in by its deadline, which grows with the lengths
  // once they are known.
  const Deadline start = std::chrono::steady_clock::now();
  Deadline deadline = TransferDeadline(0, start);
  if (!ReadU32(conn, record.messageId, deadline)) return ReadFailure(conn, "Unable to read message ID");
  if (!ReadU32(conn, h, deadline)) return ReadFailure(conn, "Unable to read header buffer length");
  if (!ReadU32(conn, c, deadline)) return ReadFailure(conn, "Unable to read control buffer length");
  if (!ReadU32(conn, d, deadline)) return ReadFailure(conn, "Unable to read data buffer length");
  if (CheckLengths(conn, h, c, d) != 0) return 1;
  deadline = TransferDeadline(std::uint64_t{h} + c + d, start);

  Bytes header(h);
  if (!ReadExactly(conn, header.data(), h, deadline)) return ReadFailure(conn, "Unable to read header buffer");
  record.control.resize(c);
  if (!ReadExactly(conn, record.control.data(), c, deadline))
    return ReadFailure(conn, "Unable to read control buffer");
  // The header is parsed before the body is taken in: a broken one spools nothing.
  if (!ParseNoteHeader(header, record)) return ReadFailure(conn, "Unable to read header buffer");
  record.spoolFile = kSpoolFileName;
  record.dataLength = d;
  return RecvDataBuffer(conn, record.spoolFile, d, deadline);
}

int RecvDataBuffer(Connection& conn, const std::string& spoolFile, std::uint32_t dataLength, Deadline deadline) {
  if (dataLength == 0) return ReadFailure(conn, "Unable to recv data buffer");
  int fd = CreateSpoolFile(spoolFile);
  if (fd < 0) return ReadFailure(conn, "Unable to open file for writing data buffer");
  Bytes piece(std::min<std::size_t>(dataLength, kBodyPieceSize));
  const char* failure = nullptr;
  for (std::uint32_t left = dataLength; left > 0 && !failure;) {
    std::size_t n = std::min<std::size_t>(left, piece.size());
    if (!ReadExactly(conn, piece.data(), n, deadline))
      failure = "Unable to recv data buffer";
    else if (!WriteAll(fd, piece.data(), n))
      failure = "Unable to write data buffer to file";
    left -= static_cast<std::uint32_t>(n);
  }
  int closeFailed = ::close(fd);
  if (!failure && closeFailed != 0) failure = "Unable to write data buffer to file";
  if (!failure) return 0;
  ::unlink(spoolFile.c_str());
  return ReadFailure(conn, failure);
}

int ProcessMessage(Connection& conn) {
  // Lives as long as the server; the message mutex guards it.
  static MessageQueue queue;
  MessageRecord record;
  if (ReadDataToMessageRecord(conn, record) != 0) return 1;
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
    for (int i = 0; i < 3 && !stopped; ++i) {
      for (const std::string& name : plan.send[i]) {
        if ((stopped = !Pause(kDeliveryPauseMs, stop))) break;
        Deliver(name, head, record, failed[i]);
      }
      failed[i] += plan.refused[i];
    }
    ::unlink(record.spoolFile.c_str());
    if (!stopped && Pause(kAckPauseMs, stop) && GetMessageSource() == MESSAGE_FROM_CONSOLE)
      SendACKToSender(record, failed[0], failed[1], failed[2]);
    RemoveFromMessageQueue(queue);
  }
  return 0;
}

Bytes ConstructMessageBuffer(const MessageRecord& record) {
  ByteWriter header;
  header.u16(record.version).str16(record.sender).str16(record.to);
  if (record.version >= NOTE_VERSION)
    header.str16(record.cc).str16(record.bcc).u32(record.reserved1).u32(record.reserved2);
  ByteWriter w;
  w.u16(MESSAGE).u32(record.messageId).u32(static_cast<std::uint32_t>(header.size()));
  w.u32(static_cast<std::uint32_t>(record.control.size())).u32(record.dataLength);
  w.raw(header.bytes()).raw(record.control);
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

int SendMessageToClientEx(const std::string& name, const Bytes& head, const MessageRecord& record) {
  std::string dotted;
  Socket s = ConnectToConsole(name, true, dotted);
  if (!s) return 1;
  Deadline deadline = TransferDeadline(std::uint64_t{head.size()} + record.dataLength);
  if (!SendHead(s, head, dotted, deadline)) return 1;
  if (SendDataBuffer(s, dotted, record.spoolFile, record.dataLength, deadline) != 0) {
    ERROR_RECORD("Unable to send data buffer", dotted);
    Warn("Unable to send data buffer");
    return 1;
  }
  s.shutdownBoth();
  return 0;
}

int SendDataBuffer(const Socket& sock, const std::string& peerText, const std::string& spoolFile,
                   std::uint32_t dataLength, Deadline deadline) {
  int fd = ::open(spoolFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const char* failure = fd < 0 ? "Unable to open file for reading data buffer" : nullptr;
  Bytes piece(std::min<std::size_t>(dataLength, kBodyPieceSize));
  for (std::uint32_t left = dataLength; left > 0 && !failure;) {
    std::size_t n = std::min<std::size_t>(left, piece.size());
    if (!ReadAll(fd, piece.data(), n))
      failure = "Unable to read data buffer from file";
    else if (!SendBefore(sock, piece.data(), n, deadline))
      failure = "Unable to send data buffer";
    left -= static_cast<std::uint32_t>(n);
  }
  int err = errno;
  if (fd >= 0) ::close(fd);
  if (!failure) return 0;
  errno = err;
  ERROR_RECORD(failure, peerText);
  Warn(failure, err);
  return 1;
}

int SendMessageToClient(const std::string& name, const Bytes& buffer) {
  std::string dotted;
  if (buffer.empty()) return 1;
  Socket s = ConnectToConsole(name, false, dotted);
  if (!s || !SendHead(s, buffer, dotted, TransferDeadline(buffer.size()))) return 1;
  s.shutdownBoth();
  return 0;
}

int SendACKToSender(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                    const std::string& failedBcc) {
  int result = SendMessageToClient(record.sender, ConstructAckBuffer(record, failedTo, failedCc, failedBcc));
  if (result == 0) {
    LogPrintf(Log::Msg, "Message ACK successfully sent to <%s>\n", Esc(record.sender).c_str());
  } else {
    LogPrintf(Log::Msg, "Message ACK failed to <%s>\n", Esc(record.sender).c_str());
    ERROR_RECORD("Unable send ACK to sender", Esc(record.sender));
    Warn("Unable send ACK to sender", 0);
  }
  return result;
}

void RemoveStaleSpoolFile() { ::unlink(kSpoolFileName); }

void HandleMessageRequest(Connection& conn) { HandleNote(conn, MESSAGE_FROM_CONSOLE); }
void HandleApiMessageRequest(Connection& conn) { HandleNote(conn, MESSAGE_FROM_API); }

}  // namespace ostrel::server
