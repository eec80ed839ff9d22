// The relay's places and the spool's room: who goes next, and whose room is
// taken back when another note needs it.
#include "server/queue.h"

#include <sys/socket.h>

#include <algorithm>
#include <unordered_set>

namespace ostrel::server {

namespace {

// Waits are sliced so that a waiter sees what it is told to give up on.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// A note's rate is judged only once it has had this long to show one.
constexpr auto kJudgeAfter = std::chrono::seconds(1);
// "Far below" the rate its length needs: less than this part of it.
constexpr std::uint64_t kFarBelow = 4;

RelayClock::time_point SliceEnd(RelayClock::time_point deadline) {
  return std::min(deadline, RelayClock::now() + kWaitSlice);
}

// Whether `bytes` in `took` is far below the rate a note of `size` needs:
// bytes / took < size / (kFarBelow * expected), without a division.
bool FarBelow(std::uint64_t bytes, RelayClock::duration took, std::uint64_t size,
              std::chrono::milliseconds expected) {
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  return bytes * kFarBelow * static_cast<std::uint64_t>(expected.count()) < size * static_cast<std::uint64_t>(tookMs);
}

}  // namespace

// ---- RelayPlaces ----------------------------------------------------------------------

RelayPlaces::Place& RelayPlaces::Place::operator=(Place&& o) noexcept {
  if (this != &o) {
    if (places_) places_->release(sender_, recipient_);
    places_ = std::exchange(o.places_, nullptr);
    sender_ = o.sender_;
    recipient_ = o.recipient_;
  }
  return *this;
}

RelayPlaces::Place::~Place() {
  if (places_) places_->release(sender_, recipient_);
}

RelayPlaces::Place RelayPlaces::take(std::uint32_t sender, std::uint32_t recipient, RelayClock::time_point deadline,
                                     const std::function<bool()>& giveUp) {
  Waiter me{sender, recipient};
  std::unique_lock<std::mutex> guard(lock_);
  auto mine = waiting_.insert(waiting_.end(), &me);
  grantLocked();
  for (;;) {
    // A place granted is taken, even at the deadline: it is already counted.
    if (me.granted) {
      waiting_.erase(mine);
      return Place(this, sender, recipient);
    }
    if (RelayClock::now() >= deadline || (giveUp && giveUp())) {
      waiting_.erase(mine);
      return {};
    }
    changed_.wait_until(guard, SliceEnd(deadline));
  }
}

// Fills the free places: each goes to the first waiter, in the order they
// came, of the sender address with the fewest deliveries running, among
// those whose console takes no other delivery now.
void RelayPlaces::grantLocked() {
  bool any = false;
  for (int limit = limit_(); running_ < limit;) {
    Waiter* best = nullptr;
    int bestRunning = 0;
    for (Waiter* w : waiting_) {
      if (w->granted || busyConsoles_.contains(w->recipient)) continue;
      auto it = runningFrom_.find(w->sender);
      int from = it == runningFrom_.end() ? 0 : it->second;
      if (!best || from < bestRunning) {
        best = w;
        bestRunning = from;
      }
    }
    if (!best) break;
    best->granted = true;
    ++running_;
    ++runningFrom_[best->sender];
    busyConsoles_.insert(best->recipient);
    any = true;
  }
  if (any) changed_.notify_all();
}

void RelayPlaces::release(std::uint32_t sender, std::uint32_t recipient) {
  std::lock_guard<std::mutex> guard(lock_);
  --running_;
  if (--runningFrom_[sender] == 0) runningFrom_.erase(sender);
  busyConsoles_.erase(recipient);
  grantLocked();
}

int RelayPlaces::running() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

int RelayPlaces::waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(waiting_.size());
}

// ---- SpoolRoom ------------------------------------------------------------------------

SpoolRoom::Claim& SpoolRoom::Claim::operator=(Claim&& o) noexcept {
  if (this != &o) {
    if (room_) room_->release(entry_);
    room_ = std::exchange(o.room_, nullptr);
    entry_ = o.entry_;
  }
  return *this;
}

SpoolRoom::Claim::~Claim() {
  if (room_) room_->release(entry_);
}

SpoolRoom::Claim SpoolRoom::open(std::uint32_t address, std::uint64_t size, int sock) {
  std::lock_guard<std::mutex> guard(lock_);
  Entry& e = entries_.emplace_back();
  e.address = address;
  e.size = size;
  e.sock = sock;
  e.opened = now_();
  return Claim(this, std::prev(entries_.end()));
}

bool SpoolRoom::Claim::take(std::uint64_t bytes, RelayClock::time_point deadline, std::stop_token stop) {
  SpoolRoom& room = *room_;
  Entry& e = *entry_;
  std::unique_lock<std::mutex> guard(room.lock_);
  const RelayClock::time_point from = room.now_();
  e.stage = Stage::WaitingForRoom;
  e.want = bytes;
  bool taken = false, waited = false;
  for (;;) {
    const Limits limits = room.limits_();
    if (e.cut) break;
    if (room.fitsLocked(e, bytes, limits)) {
      e.held += bytes;
      e.piece = bytes;
      e.pieceSince = room.now_();
      room.heldFrom_[e.address] += bytes;
      room.used_ += bytes;
      taken = true;
      break;
    }
    room.makeRoomLocked(e, limits);
    if (RelayClock::now() >= deadline || stop.stop_requested()) break;
    waited = true;
    room.changed_.wait_until(guard, SliceEnd(deadline));
  }
  e.stage = Stage::Receiving;
  e.want = 0;
  e.stalled += room.now_() - from;
  // Others may have waited behind this one; nobody saw one that never waited.
  if (waited) room.changed_.notify_all();
  return taken;
}

void SpoolRoom::Claim::setStage(Stage stage) const {
  if (!room_) return;
  std::lock_guard<std::mutex> guard(room_->lock_);
  entry_->stage = stage;
}

std::uint64_t SpoolRoom::Claim::held() const {
  if (!room_) return 0;
  std::lock_guard<std::mutex> guard(room_->lock_);
  return entry_->held;
}

std::uint64_t SpoolRoom::used() const {
  std::lock_guard<std::mutex> guard(lock_);
  return used_;
}

int SpoolRoom::waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  int n = 0;
  for (const Entry& e : entries_) n += e.stage == Stage::WaitingForRoom;
  return n;
}

void SpoolRoom::release(Entries::iterator entry) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    used_ -= entry->held;
    if (entry->held > 0) {
      auto from = heldFrom_.find(entry->address);
      if ((from->second -= entry->held) == 0) heldFrom_.erase(from);
    }
    entries_.erase(entry);
  }
  changed_.notify_all();
}

std::uint64_t SpoolRoom::heldFromLocked(std::uint32_t address) const {
  auto it = heldFrom_.find(address);
  return it == heldFrom_.end() ? 0 : it->second;
}

// The room shared by the addresses that hold some or wait for some.
std::uint64_t SpoolRoom::fairPartLocked(const Limits& limits) const {
  std::unordered_set<std::uint32_t> waitingOnly;
  for (const Entry& e : entries_)
    if (e.stage == Stage::WaitingForRoom && !heldFrom_.contains(e.address)) waitingOnly.insert(e.address);
  return limits.bytes / std::max<std::size_t>(heldFrom_.size() + waitingOnly.size(), 1);
}

bool SpoolRoom::fitsLocked(const Entry& e, std::uint64_t bytes, const Limits& limits) const {
  const std::uint64_t mine = heldFromLocked(e.address);
  bool othersWait = false;
  for (const Entry& w : entries_) {
    if (w.stage != Stage::WaitingForRoom || w.address == e.address || w.cut) continue;
    othersWait = true;
    // An address that holds less goes first, when what it waits for fits.
    if (heldFromLocked(w.address) < mine && used_ + w.want <= limits.bytes) return false;
  }
  // A note alone in the room fits, however long it is, until others want room.
  if (used_ == e.held && !othersWait) return true;
  if (used_ + bytes > limits.bytes) return false;
  // Under its fair part an address takes its next piece, though the piece
  // may take it past: one that holds more steps aside for it, and both must
  // not wait for each other while the room has the piece.
  return !othersWait || mine < fairPartLocked(limits);
}

bool SpoolRoom::slowLocked(const Entry& e, const Limits& limits) const {
  const RelayClock::time_point now = now_();
  const auto active = now - e.opened - e.stalled;
  if (active < kJudgeAfter) return false;
  if (FarBelow(e.held, active, e.size, limits.expected)) return true;
  // One that sent nearly all at once and then stopped keeps a high average
  // for minutes: the piece it is being read for is judged on its own too.
  const auto waited = now - e.pieceSince;
  return waited >= kJudgeAfter && FarBelow(e.piece, waited, e.size, limits.expected);
}

// Every note in the room waits for room and none of them can have it: none
// would ever move again.
bool SpoolRoom::stuckLocked(const Limits& limits) const {
  for (const Entry& e : entries_)
    if (e.stage != Stage::WaitingForRoom || e.cut || used_ + e.want <= limits.bytes) return false;
  return true;
}

// The waiter cannot have its room: it takes some back from an address that
// holds more than its fair part and more than the waiter's, from the note
// there that holds the most of those that only wait for the relay or come
// far too slowly. When nothing could ever move, the note that holds the most
// gives way, the waiter's own too. One note at a time: none while a cut one still holds its room.
void SpoolRoom::makeRoomLocked(const Entry& waiter, const Limits& limits) {
  for (const Entry& e : entries_)
    if (e.cut && e.held > 0) return;
  const std::uint64_t fair = fairPartLocked(limits);
  const std::uint64_t mine = heldFromLocked(waiter.address);
  Entry* victim = nullptr;
  for (Entry& e : entries_) {
    if (e.address == waiter.address || e.held == 0) continue;
    const std::uint64_t theirs = heldFromLocked(e.address);
    if (theirs <= fair || theirs <= mine) continue;
    const bool idle = e.stage == Stage::Queued;
    const bool slow = e.stage == Stage::Receiving && slowLocked(e, limits);
    if ((idle || slow) && (!victim || e.held > victim->held)) victim = &e;
  }
  if (!victim && stuckLocked(limits))
    for (Entry& e : entries_)
      if (e.held > 0 && (!victim || e.held > victim->held)) victim = &e;
  if (!victim) return;
  victim->cut = true;
  // A note cut while it comes in stops waiting for its sender at once.
  if (victim->stage != Stage::Queued && victim->sock >= 0) ::shutdown(victim->sock, SHUT_RD);
  changed_.notify_all();
}

}  // namespace ostrel::server
