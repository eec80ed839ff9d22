// One command on the console's command port, taken in as its bytes arrive:
//
//   MESSAGE           u32 id, u32 H, u32 C, u32 D, then H + C + D bytes
//   MESSAGE_ACK       u32 N, then N bytes of delivery report
//   COPY_EXECUTE_APP  u32 N, then N bytes of remote-install job
//   START_BACKUP      nothing
//
// Every count is checked against its cap before anything is kept for it,
// and what is kept grows with the bytes that came, never with the count: a
// peer that announces 64 MiB and sends nothing costs nothing. The reader
// only decides; the listener moves the bytes and watches the time.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/bytes.h"
#include "protocol/noterecord.h"

namespace ostrel {

struct CommandCaps {
  std::uint64_t maxNoteBody;    // D
  std::uint32_t maxReceipt;     // MESSAGE_ACK's N
  std::uint32_t maxInstallJob;  // COPY_EXECUTE_APP's N (the job is read with 16-bit bounds)
};

class CommandReader {
 public:
  enum class Kind { Note, Receipt, InstallJob, Backup, Unknown };

  explicit CommandReader(const CommandCaps& caps) : caps_(caps) {}

  // How many more bytes the command needs; 0 once it is whole or refused.
  std::uint64_t Due() const;
  // Takes bytes that arrived, no more than Due().
  void Take(ByteView bytes);
  // Whole: the kind is known and what it carries is ready to hand over (a
  // backup, or an unknown code, carries nothing).
  bool Whole() const { return step_ == Step::Whole; }
  // A count past its cap: nothing more is read, nothing handed over.
  bool Refused() const { return step_ == Step::Refused; }
  Kind kind() const { return kind_; }
  // What the user-interface thread gets: a note, its fields read here once
  // and its H + C + D bytes behind them (none unless a note is whole); for a
  // receipt or a job the N bytes.
  std::optional<ForwardedNote> TakeNote();
  Bytes TakeBytes() { return std::move(bytes_); }
  // The peer stopped (0: it closed; else the error) before the command was
  // whole: one error-log line that says where.
  void LogCutShort(int error) const;
  // The command is dropped because its memory could not be had: the line of
  // a refused allocation (none for a note).
  void LogNoMemory() const;
  // Memory kept for the command so far, and the bytes in it.
  std::size_t Held() const { return bytes_.capacity(); }
  std::size_t Kept() const { return bytes_.size(); }
  // The memory the command would hold to take n more bytes: what it holds,
  // or that grown, within its `share` at most doubled, past it to all that
  // it announced at once.
  std::size_t HeldToTake(std::size_t n, std::size_t share) const;
  // Grows the memory kept to that (no less than it holds).
  void Reserve(std::size_t held);

 private:
  enum class Step { Code, NoteFields, Count, Body, Whole, Refused };
  void Arrived();
  void Keep(ByteView bytes);
  void Begin(std::uint16_t code);
  void Expect(Step step, std::uint64_t size);
  void Refuse(const char* log);

  CommandCaps caps_;
  Step step_ = Step::Code;
  Kind kind_ = Kind::Unknown;
  // The code, a count or a note's fields, until they are whole.
  std::uint8_t small_[ForwardedNoteFields::kSize] = {};
  std::size_t smallHave_ = 0;
  std::uint64_t expected_ = 2;  // of this step
  std::uint64_t total_ = 0;     // what bytes_ will hold when whole
  ForwardedNoteFields note_;    // a note's, once they came
  Bytes bytes_;
};

}  // namespace ostrel
