// The note relay: reads a note (MESSAGE from a console, API_MESSAGE from
// Driftcard) from the request connection, keeps its body in the spool file,
// forwards it to each recipient's command port and tells a console sender
// which recipients could not be reached. One note at a time, under the
// message mutex, which the request handlers here take.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <stop_token>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "server/reqserv.h"

namespace ostrel::server {

// The body of the note being relayed, in the working directory.
inline constexpr char kSpoolFileName[] = "KfOaKpEy";
// A peer announces H and C as u32; neither buffer may pass 65535 bytes.
inline constexpr std::uint32_t kMaxNoteHeaderLength = 0xFFFF;
inline constexpr std::uint32_t kMaxNoteControlLength = 0xFFFF;
// The body travels through memory in pieces of at most this many bytes.
inline constexpr std::size_t kBodyPieceSize = 0xFFFF;
// The specified pauses: before every delivery, and before the acknowledgement.
inline constexpr int kDeliveryPauseMs = 100;
inline constexpr int kAckPauseMs = 200;

// Which request brought the note being relayed; written by the request
// handler and read by the relay, both under the message mutex.
enum MessageSource : std::uint8_t { MESSAGE_FROM_CONSOLE = 1, MESSAGE_FROM_API = 2 };
void SetMessageSource(MessageSource source);
MessageSource GetMessageSource();

// Time limits, caps and the consoles' port. The defaults fit a LAN; tests
// shorten them and point the relay at fake consoles.
struct RelayOptions {
  std::uint16_t commandPort;     // the consoles' TCP command port
  int readIdleTimeoutMs = 20'000;  // a stalled sender gives up the message mutex
  int connectTimeoutMs = 5'000;    // one dead recipient costs seconds, not minutes
  int sendTimeoutMs = 20'000;      // a recipient that stops reading
  // A note waiting behind another gives up rather than hold a connection slot
  // for as long as the other one lasts.
  int lockTimeoutMs = 60'000;
  // Reading a note, and each delivery, must end within this time plus its
  // bytes at this rate, however the peer paces them: a trickling sender or a
  // slow-reading recipient cannot keep the message mutex.
  int transferBaseMs = 20'000;
  std::uint32_t transferBytesPerSecond = 256 * 1024;
  // Distinct recipients one note is sent to; the rest are reported as failed.
  std::size_t maxRecipients = 1024;
};
RelayOptions& Relay();
using Deadline = std::chrono::steady_clock::time_point;
// When a transfer of that many bytes that began at `start` must be over.
Deadline TransferDeadline(std::uint64_t bytes, Deadline start = std::chrono::steady_clock::now());

// One note being relayed. Texts are the header's bytes as received.
struct MessageRecord {
  std::uint32_t messageId = 0;
  std::uint16_t version = 0;
  std::uint32_t reserved1 = 0, reserved2 = 0;
  std::string sender;
  std::string to, cc, bcc;
  Bytes control;
  std::uint32_t dataLength = 0;
  std::string spoolFile;
};

// The notes waiting for the dispatcher; the message mutex keeps it at one.
using MessageQueue = std::deque<MessageRecord>;
void AddToMessageQueue(MessageQueue& queue, MessageRecord record);
// Removes the head record: 1 when the queue is empty, else 0.
int RemoveFromMessageQueue(MessageQueue& queue);

// The header buffer of leg 1 (version high byte first). False when a field
// would reach past its end.
bool ParseNoteHeader(ByteView header, MessageRecord& record);

// The names of a recipient list: the pieces between ";", empty ones left out.
std::vector<std::string> SplitNames(const std::string& list);

// Who a note goes to, list by list (to, cc, bcc; the to list only below
// 0x0300). A name counts once in the whole note, whatever its ASCII case: the
// first occurrence stays, later ones are dropped. Names past the cap are not
// tried; they stand in `refused` ("name;" each) to be reported as failed.
struct Recipients {
  std::vector<std::string> send[3];
  std::string refused[3];
  std::size_t refusedCount = 0;
};
Recipients PlanRecipients(const MessageRecord& record, std::size_t cap);

// Reads the rest of the request and relays the note: 0 when the note was
// read, whatever the deliveries gave; non-zero when reading failed.
int ProcessMessage(Connection& conn);
int ReadDataToMessageRecord(Connection& conn, MessageRecord& record);
int RecvDataBuffer(Connection& conn, const std::string& spoolFile, std::uint32_t dataLength, Deadline deadline);
// Relays every queued note; 0.
int MessageDispatcher(MessageQueue& queue, std::stop_token stop = {});

// The front of leg 2 up to the body: code, message ID, H', C, D, the header
// (version low byte first) and the control buffer.
Bytes ConstructMessageBuffer(const MessageRecord& record);
// MESSAGE_ACK with the failed lists (the cc and bcc lists only for 0x0300 on).
Bytes ConstructAckBuffer(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                         const std::string& failedBcc);

// 0 when head and body reached the recipient's command port, 1 otherwise.
int SendMessageToClientEx(const std::string& name, const Bytes& head, const MessageRecord& record);
int SendDataBuffer(const Socket& sock, const std::string& peerText, const std::string& spoolFile,
                   std::uint32_t dataLength, Deadline deadline);
// 0 when the buffer reached that machine's command port, 1 otherwise.
int SendMessageToClient(const std::string& name, const Bytes& buffer);
int SendACKToSender(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                    const std::string& failedBcc);

// A spool file left by a server that ended mid-relay.
void RemoveStaleSpoolFile();

// The request handlers of MESSAGE and API_MESSAGE.
void HandleMessageRequest(Connection& conn);
void HandleApiMessageRequest(Connection& conn);

}  // namespace ostrel::server
