// Who the note relay serves next. Two budgets shared by every note at once,
// each fair among the addresses notes come from, so that one machine slows
// only its own notes:
//  - RelayPlaces: deliveries run side by side, a bounded number at once and
//    one at a time to each console; a free place goes to the sender address
//    that has the fewest deliveries running.
//  - SpoolRoom: the disk the note bodies may take together. A note holds
//    room for the bytes that have come, not for the length it announced;
//    while others wait, no address takes more than a fair part, and a note
//    whose room is wanted by another can be cut: one that comes far slower
//    than its length needs, or one that only waits for the relay.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ostrel::server {

using RelayClock = std::chrono::steady_clock;

class RelayPlaces {
 public:
  // A running delivery; the place is free again when it goes.
  class Place {
   public:
    Place() = default;
    Place(Place&& o) noexcept
        : places_(std::exchange(o.places_, nullptr)), sender_(o.sender_), recipient_(o.recipient_) {}
    Place& operator=(Place&& o) noexcept;
    ~Place();
    explicit operator bool() const { return places_ != nullptr; }

   private:
    friend class RelayPlaces;
    Place(RelayPlaces* places, std::uint32_t sender, std::uint32_t recipient)
        : places_(places), sender_(sender), recipient_(recipient) {}
    RelayPlaces* places_ = nullptr;
    std::uint32_t sender_ = 0, recipient_ = 0;
  };

  // `limit` tells how many deliveries may run at once (read at each choice).
  explicit RelayPlaces(std::function<int()> limit) : limit_(std::move(limit)) {}
  // Waits for a place for a delivery from the `sender` address to the
  // console at `recipient`, until `deadline` or until `giveUp` says so
  // (asked a few times a second); an empty place then.
  Place take(std::uint32_t sender, std::uint32_t recipient, RelayClock::time_point deadline,
             const std::function<bool()>& giveUp = {});
  int running() const;
  int waiting() const;

 private:
  struct Waiter {
    std::uint32_t sender, recipient;
    bool granted = false;
  };
  void grantLocked();
  void release(std::uint32_t sender, std::uint32_t recipient);

  std::function<int()> limit_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::list<Waiter*> waiting_;  // in the order they came
  std::unordered_map<std::uint32_t, int> runningFrom_;
  std::unordered_set<std::uint32_t> busyConsoles_;
  int running_ = 0;
};

class SpoolRoom {
 public:
  struct Limits {
    std::uint64_t bytes = 0;  // the room
    // A note's length needs it to come within this: one that comes at less
    // than a quarter of that rate may be cut when its room is wanted.
    std::chrono::milliseconds expected{0};
  };
  // Where a note stands. Its room may be taken back while it comes in too
  // slowly or while it waits for the relay, never while it goes out.
  enum class Stage { Receiving, WaitingForRoom, Queued, Delivering };

 private:
  struct Entry {
    std::uint32_t address = 0;
    std::uint64_t size = 0;  // as announced
    int sock = -1;
    std::uint64_t held = 0;
    std::uint64_t want = 0;  // while waiting for room
    Stage stage = Stage::Receiving;
    RelayClock::time_point opened;
    RelayClock::duration stalled{};  // waiting for room, which is not the sender's doing
    std::uint64_t piece = 0;         // the last room taken, being read now
    RelayClock::time_point pieceSince;
    std::atomic<bool> cut{false};
  };
  using Entries = std::list<Entry>;

 public:
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& o) noexcept : room_(std::exchange(o.room_, nullptr)), entry_(o.entry_) {}
    Claim& operator=(Claim&& o) noexcept;
    ~Claim();
    explicit operator bool() const { return room_ != nullptr; }
    // Room for `bytes` more that are about to be read: false when the wait
    // ran past `deadline` or `stop` was asked for, or when the note was cut
    // to make room.
    bool take(std::uint64_t bytes, RelayClock::time_point deadline, std::stop_token stop = {});
    // Nothing for an empty claim.
    void setStage(Stage stage) const;
    // Cut to make room for another note: the note is to be dropped.
    bool cut() const { return room_ && entry_->cut.load(); }
    std::uint64_t held() const;

   private:
    friend class SpoolRoom;
    Claim(SpoolRoom* room, Entries::iterator entry) : room_(room), entry_(entry) {}
    SpoolRoom* room_ = nullptr;
    Entries::iterator entry_{};
  };

  explicit SpoolRoom(std::function<Limits()> limits, std::function<RelayClock::time_point()> now = &RelayClock::now)
      : limits_(std::move(limits)), now_(std::move(now)) {}
  // The claim of a note from `address` that announced `size` bytes, holding
  // nothing yet. `sock` is the connection it comes on, shut down for reading
  // when the note is cut while it comes in (-1: none).
  Claim open(std::uint32_t address, std::uint64_t size, int sock = -1);
  std::uint64_t used() const;
  // Notes waiting for room now.
  int waiting() const;

 private:
  bool fitsLocked(const Entry& e, std::uint64_t bytes, const Limits& limits) const;
  void makeRoomLocked(const Entry& waiter, const Limits& limits);
  bool slowLocked(const Entry& e, const Limits& limits) const;
  bool stuckLocked(const Limits& limits) const;
  std::uint64_t heldFromLocked(std::uint32_t address) const;
  std::uint64_t fairPartLocked(const Limits& limits) const;
  void release(Entries::iterator entry);

  std::function<Limits()> limits_;
  std::function<RelayClock::time_point()> now_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  Entries entries_;
  // What each address holds, kept as it changes: a note that waits looks at
  // every other one each time it wakes, and must not add up each address's.
  std::unordered_map<std::uint32_t, std::uint64_t> heldFrom_;
  std::uint64_t used_ = 0;
};

}  // namespace ostrel::server
