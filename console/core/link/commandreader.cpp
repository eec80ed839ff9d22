// A command's steps: its code, its counts, then its bytes.
#include "console/core/link/commandreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "console/core/errorlog.h"
#include "protocol/codes.h"
#include "protocol/noterecord.h"

namespace ostrel {
namespace {

// The least a body's memory grows by at a time.
constexpr std::size_t kMinGrowth = 4096;

constexpr char kReceiveFailed[] = "Socket Error! Unable to Receive, Message Socket!";

// MESSAGE_ACK and COPY_EXECUTE_APP: u32 N, then N bytes; each step's failure
// has its own words.
struct CountedTexts {
  const char* countFailed;
  const char* tooLarge;
  const char* bodyFailed;
};
constexpr CountedTexts kReceipt{"Socket Error! Unable to Receive ACK Message Socket!",
                                "Unable to Allocate ACK Message Socket!",
                                "Socket Error! Unable to Receive ACK, Message Socket!"};
constexpr CountedTexts kInstallJob{"Socket Error! Unable to Receive Remote Install Message Socket!",
                                   "Unable to Allocate Remote Install Message Socket!",
                                   "Socket Error! Unable to Receive Remote Install, Message Socket!"};

const CountedTexts* TextsOf(CommandReader::Kind kind) {
  if (kind == CommandReader::Kind::Receipt) return &kReceipt;
  if (kind == CommandReader::Kind::InstallJob) return &kInstallJob;
  return nullptr;
}

}  // namespace

std::uint64_t CommandReader::Due() const {
  switch (step_) {
    case Step::Code:
    case Step::NoteFields:
    case Step::Count:
      return expected_ - smallHave_;
    case Step::Body:
      return total_ - bytes_.size();
    default:
      return 0;
  }
}

void CommandReader::Take(ByteView bytes) {
  while (!bytes.empty() && Due() > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), Due()));
    if (step_ != Step::Body) {
      std::copy_n(bytes.begin(), n, small_ + smallHave_);
      smallHave_ += n;
    } else {
      Keep(bytes.first(n));
    }
    bytes = bytes.subspan(n);
    if (Due() == 0) Arrived();
  }
}

std::size_t CommandReader::HeldToTake(std::size_t n, std::size_t share) const {
  const std::size_t held = bytes_.capacity();
  const std::uint64_t need = bytes_.size() + std::min<std::uint64_t>(n, Due());
  if (step_ != Step::Body || need <= held) return held;
  // Past its share a command takes what it announced at once: one copy of
  // its bytes instead of one for each doubling, each of which would hold
  // the old memory beside the new for a moment.
  if (need > share) return static_cast<std::size_t>(total_);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>({std::max<std::uint64_t>({need, 2 * std::uint64_t{held}, kMinGrowth}), total_, share}));
}

void CommandReader::Reserve(std::size_t held) { bytes_.reserve(held); }

// Appends to the body, its memory growing with what came (at most doubling)
// and never past what the command announced.
void CommandReader::Keep(ByteView bytes) {
  bytes_.reserve(HeldToTake(bytes.size(), SIZE_MAX));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void CommandReader::Expect(Step step, std::uint64_t size) {
  step_ = step;
  expected_ = size;
  smallHave_ = 0;
}

void CommandReader::Refuse(const char* log) {
  if (log) WriteErrorLog(log, ENOMEM);
  step_ = Step::Refused;
  bytes_ = Bytes();
}

// The step that was due is complete.
void CommandReader::Arrived() {
  switch (step_) {
    case Step::Code:
      Begin(LoadU16(small_));
      break;
    case Step::NoteFields:
      note_ = ReadForwardedNoteFields(small_);
      // Past a cap the note is refused like memory that cannot be had: without a line.
      if (note_.header > NOTE_HEADER_MAX_SIZE || note_.control > NOTE_RECORD_MAX_SIZE || note_.body > caps_.maxNoteBody)
        return Refuse(nullptr);
      total_ = note_.BuffersSize();
      step_ = total_ == 0 ? Step::Whole : Step::Body;
      break;
    case Step::Count: {
      const std::uint32_t n = LoadU32(small_);
      if (n > (kind_ == Kind::Receipt ? caps_.maxReceipt : caps_.maxInstallJob)) return Refuse(TextsOf(kind_)->tooLarge);
      total_ = n;
      step_ = n == 0 ? Step::Whole : Step::Body;
      break;
    }
    default:
      step_ = Step::Whole;
      break;
  }
}

void CommandReader::Begin(std::uint16_t code) {
  switch (code) {
    case MESSAGE:
      kind_ = Kind::Note;
      Expect(Step::NoteFields, ForwardedNoteFields::kSize);
      break;
    case MESSAGE_ACK:
      kind_ = Kind::Receipt;
      Expect(Step::Count, 4);
      break;
    case COPY_EXECUTE_APP:
      kind_ = Kind::InstallJob;
      Expect(Step::Count, 4);
      break;
    case START_BACKUP:
      kind_ = Kind::Backup;
      step_ = Step::Whole;
      break;
    default:
      // Not read: the connection is closed.
      step_ = Step::Whole;
      break;
  }
}

std::optional<ForwardedNote> CommandReader::TakeNote() {
  if (!Whole() || kind_ != Kind::Note) return std::nullopt;
  return ForwardedNote::Whole(note_, std::move(bytes_));
}

void CommandReader::LogNoMemory() const {
  if (const CountedTexts* texts = TextsOf(kind_)) WriteErrorLog(texts->tooLarge, ENOMEM);
}

void CommandReader::LogCutShort(int error) const {
  const CountedTexts* texts = TextsOf(kind_);
  if (step_ == Step::Count) return WriteErrorLog(texts->countFailed, error);
  if (step_ == Step::Body && texts) return WriteErrorLog(texts->bodyFailed, error);
  if (Due() > 0) WriteErrorLog(kReceiveFailed, error);
}

}  // namespace ostrel
