// The note relay: reads a note (MESSAGE from a console, API_MESSAGE from
// Driftcard) from the request connection, its body into a file of that
// connection, then under the message mutex moves the body to the spool file,
// forwards the note to each recipient's command port and tells a console
// sender which recipients could not be reached. Notes are read side by side;
// one at a time is relayed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "protocol/bytes.h"
#include "server/config.h"
#include "server/connection.h"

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

// The relay's limits and the consoles' port: settings of "server.conf"
// (RelayOptions in config.h).
RelayOptions& Relay();

// Room on disk for the note bodies being received at the same time. A claim
// holds its bytes until it is destroyed.
class SpoolRoom {
 public:
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& o) noexcept : room_(std::exchange(o.room_, nullptr)), bytes_(o.bytes_) {}
    Claim& operator=(Claim&& o) noexcept;
    ~Claim();
    explicit operator bool() const { return room_ != nullptr; }

   private:
    friend class SpoolRoom;
    Claim(SpoolRoom* room, std::uint64_t bytes) : room_(room), bytes_(bytes) {}
    SpoolRoom* room_ = nullptr;
    std::uint64_t bytes_ = 0;
  };
  // Waits up to `timeout` for the bytes to fit beside the claims held; an
  // empty claim when they did not.
  Claim claim(std::uint64_t bytes, std::uint64_t limit, std::chrono::milliseconds timeout);
  std::uint64_t used() const;

 private:
  void release(std::uint64_t bytes);
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t used_ = 0;
  int claims_ = 0;
};
SpoolRoom& BodyRoom();

// One note being relayed. Texts are the header's bytes as received.
struct MessageRecord {
  std::uint32_t messageId = 0;
  std::uint16_t version = 0;
  std::uint32_t reserved1 = 0, reserved2 = 0;
  std::string sender;
  std::string to, cc, bcc;
  Bytes control;
  std::uint32_t dataLength = 0;
  // The body: first a file of the sender's connection alone, then, under
  // the message mutex, the spool file.
  std::string spoolFile;
  SpoolRoom::Claim room;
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

// Reads the rest of the request, then takes the message mutex and relays the
// note: 0 when the note was read, whatever the deliveries gave (also when it
// waited too long for the mutex and was dropped, which has its own record);
// non-zero when reading it or making its body the spool file failed. The
// marker is set once the mutex is held.
int ProcessMessage(Connection& conn, MessageSource source);
// Reads the note, its body into a new private file of this connection.
int ReadDataToMessageRecord(Connection& conn, MessageRecord& record);
// 0 when the D body bytes are in a new file only this user can read, whose
// name goes to *bodyFile; 1 otherwise (no file is left).
int RecvDataBuffer(Connection& conn, std::string* bodyFile, std::uint32_t dataLength);
// Relays every queued note; 0.
int MessageDispatcher(MessageQueue& queue, std::stop_token stop = {});

// The front of leg 2 up to the body: code, message ID, H', C, D, the header
// (version low byte first) and the control buffer.
Bytes ConstructMessageBuffer(const MessageRecord& record);
// MESSAGE_ACK with the failed lists (the cc and bcc lists only for 0x0300 on).
Bytes ConstructAckBuffer(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                         const std::string& failedBcc);

// 0 when head and body reached the recipient's command port and the console
// closed the connection in order, having taken them; 1 otherwise. `sentAt`,
// when given, gets the moment the last byte had gone.
int SendMessageToClientEx(const std::string& name, const Bytes& head, const MessageRecord& record,
                          std::chrono::steady_clock::time_point* sentAt = nullptr);
int SendDataBuffer(const Socket& sock, const std::string& peerText, const std::string& spoolFile,
                   std::uint32_t dataLength, TransferBudget& budget);
// 0 when the buffer reached that machine's command port and was taken, as
// above; 1 otherwise.
int SendMessageToClient(const std::string& name, const Bytes& buffer);
int SendACKToSender(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                    const std::string& failedBcc);

// A spool file left by a server that ended mid-relay.
void RemoveStaleSpoolFile();

// The request handlers of MESSAGE and API_MESSAGE.
void HandleMessageRequest(Connection& conn);
void HandleApiMessageRequest(Connection& conn);

}  // namespace ostrel::server
