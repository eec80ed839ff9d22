// The note relay: reads a note (MESSAGE from a console, API_MESSAGE from
// Driftcard) from the request connection, its body into a spool file of its
// own, forwards the note to each recipient's command port and tells a console
// sender which recipients could not be reached. Notes are read and relayed
// side by side, within the relay's places and the spool's room (queue.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <stop_token>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "server/config.h"
#include "server/connection.h"
#include "server/queue.h"

namespace ostrel::server {

// The spool files' name in the working directory. Each note in flight has a
// file of its own named after it, a temporary file that start-up removes when
// a server ended mid-relay; one of this very name is an older server's.
inline constexpr char kSpoolFileName[] = "KfOaKpEy";
// A peer announces H and C as u32; neither buffer may pass 65535 bytes.
inline constexpr std::uint32_t kMaxNoteHeaderLength = 0xFFFF;
inline constexpr std::uint32_t kMaxNoteControlLength = 0xFFFF;
// The body travels through memory in pieces of at most this many bytes.
inline constexpr std::size_t kBodyPieceSize = 0xFFFF;
// The specified pauses: before every delivery, and before the acknowledgement.
inline constexpr int kDeliveryPauseMs = 100;
inline constexpr int kAckPauseMs = 200;

// Which request brought a note: only a console's gets a delivery report.
enum MessageSource : std::uint8_t { MESSAGE_FROM_CONSOLE = 1, MESSAGE_FROM_API = 2 };

// The relay's limits and the consoles' port: settings of "server.conf"
// (RelayOptions in config.h).
RelayOptions& Relay();

// The disk the bodies of the notes in flight take together, and the places
// of the deliveries running side by side (queue.h); their limits are the
// relay's settings.
SpoolRoom& BodyRoom();
RelayPlaces& Deliveries();

// One note being relayed. Texts are the header's bytes as received.
struct MessageRecord {
  std::uint32_t messageId = 0;
  std::uint16_t version = 0;
  std::uint32_t reserved1 = 0, reserved2 = 0;
  std::string sender;
  std::string to, cc, bcc;
  Bytes control;
  std::uint32_t dataLength = 0;
  // The body's spool file, this note's alone, and the room it holds.
  std::string spoolFile;
  SpoolRoom::Claim room;
  MessageSource source = MESSAGE_FROM_CONSOLE;
  std::uint32_t from = 0;  // the sender's address, network byte order
  std::string fromText;    // dotted
  // Dropped for want of room before its body was all in: the sender is
  // told that no recipient was reached.
  bool dropped = false;
};

// How long a note may still wait for places in the relay, all its deliveries
// together, and what ends the wait early: the server stopping, or the note
// being cut to make room.
struct RelayWait {
  std::chrono::steady_clock::duration left{};
  std::stop_token stop;
  const SpoolRoom::Claim* room = nullptr;
  bool ranOut = false;  // the record saying so has been written
};

// The notes waiting for a dispatcher; each relay has its own, of one note.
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

// Reads the rest of the request, then relays the note: 0 when the note was
// read, whatever the deliveries gave; non-zero when reading it failed (a
// note dropped for want of room is reported to its sender all the same).
int ProcessMessage(Connection& conn, MessageSource source);
// Reads the note, its body into a spool file of its own.
int ReadDataToMessageRecord(Connection& conn, MessageRecord& record);
// 0 when the D body bytes are in a new file only this user can read, whose
// name goes to *bodyFile; 1 otherwise (no file is left). With a claim, each
// piece waits for its room before it is read.
int RecvDataBuffer(Connection& conn, std::string* bodyFile, std::uint32_t dataLength,
                   SpoolRoom::Claim* room = nullptr);
// Relays every queued note; 0.
int MessageDispatcher(MessageQueue& queue, std::stop_token stop = {});

// The front of leg 2 up to the body: code, message ID, H', C, D, the header
// (version low byte first) and the control buffer.
Bytes ConstructMessageBuffer(const MessageRecord& record);
// MESSAGE_ACK with the failed lists (the cc and bcc lists only for 0x0300 on).
Bytes ConstructAckBuffer(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                         const std::string& failedBcc);

// 0 when head and body reached the recipient's command port and the console
// closed the connection in order, having taken them; 1 otherwise (also when
// no place in the relay came within the note's wait). `sentAt`, when given,
// gets the moment the last byte had gone.
int SendMessageToClientEx(const std::string& name, const Bytes& head, const MessageRecord& record,
                          RelayWait& wait, std::chrono::steady_clock::time_point* sentAt = nullptr);
int SendDataBuffer(const Socket& sock, const std::string& peerText, const std::string& spoolFile,
                   std::uint32_t dataLength, TransferBudget& budget);
// 0 when the buffer reached that machine's command port and was taken, as
// above; 1 otherwise. It waits for its place as a note from `from` does.
int SendMessageToClient(const std::string& name, const Bytes& buffer, std::uint32_t from = 0,
                        std::stop_token stop = {});
int SendACKToSender(const MessageRecord& record, const std::string& failedTo, const std::string& failedCc,
                    const std::string& failedBcc, std::stop_token stop = {});

// The spool file an older server left behind (the spool files of notes in
// flight are temporary files, which start-up removes).
void RemoveStaleSpoolFile();

// The request handlers of MESSAGE and API_MESSAGE.
void HandleMessageRequest(Connection& conn);
void HandleApiMessageRequest(Connection& conn);

}  // namespace ostrel::server
