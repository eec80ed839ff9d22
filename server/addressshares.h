// What each peer address holds of the request listener's shared means (its
// connections, its request slots, the memory of its later replies), and
// whose place a newcomer takes when they are all held. One machine may have
// many addresses and a LAN is one network, so addresses are counted one by
// one and no grouping of them is made. What an address holds is bounded
// only while another waits: then the newcomer takes the place of what the
// address that holds most keeps furthest behind the least rate, and never
// that of an address holding no more than the newcomer's would. The listener
// measures; this only decides.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ostrel::server {

using ShareClock = std::chrono::steady_clock;

// How far a holder is behind the least rate: the time since it came less
// the time its bytes would take at that rate. Holders that keep up are
// ahead (negative); one that moves nothing falls behind as it ages.
std::int64_t LagMs(ShareClock::time_point since, std::uint64_t moved, ShareClock::time_point now,
                   std::uint32_t minBytesPerSecond);

// The bytes a holder has moved so far; none while it may not be cut (in the
// hands of a thread that cannot let it go at once, or already going).
using Progress = std::function<std::optional<std::uint64_t>(const void* holder)>;

// Places of one kind (connections, request slots), each held by one address.
class AddressShares {
 public:
  explicit AddressShares(std::uint32_t minBytesPerSecond) : minRate_(minBytesPerSecond) {}
  void add(const void* holder, std::uint32_t address, ShareClock::time_point since);
  // It holds its place no longer (nothing when it held none).
  void remove(const void* holder);
  int total() const { return static_cast<int>(addressOf_.size()); }
  int heldBy(std::uint32_t address) const;
  // The most places any one address holds.
  int most() const;
  // How much more than the newcomer's address the one that gives way holds:
  // two more at least (with one more, the two would only change places);
  // where a cut costs until the holder lets go, also twice as many, so that
  // addresses that hold about as much do not cut one another.
  enum class Margin { TwoMore, TwiceAsMany };
  // The place a newcomer from `address` takes: of the address that holds
  // most, by the margin more than the newcomer's, the holder furthest behind
  // (of equals, the oldest); an address whose holders may none be cut gives
  // way to the next. None when no address holds that much.
  std::optional<const void*> placeFor(std::uint32_t address, ShareClock::time_point now, const Progress& progress,
                                      Margin margin = Margin::TwoMore) const;

 private:
  struct Holder {
    std::uint32_t address;
    ShareClock::time_point since;
  };
  std::uint32_t minRate_;
  std::unordered_map<const void*, Holder> addressOf_;
  std::unordered_map<std::uint32_t, std::vector<const void*>> byAddress_;
};

// The memory later replies hold, each body counted once however many
// replies share it, within one budget. An address holds the bodies its
// replies share, each whole; a reply that needs a body no one holds yet, when
// the budget has no room for it, takes the room of the replies of the
// addresses that hold at least as much as its own address would with it,
// the most first, furthest behind first.
class ReplyMemory {
 public:
  ReplyMemory(std::uint64_t budget, std::uint32_t minBytesPerSecond) : budget_(budget), minRate_(minBytesPerSecond) {}
  // The replies to cut so that a reply from `address` may hold `body` of
  // `bytes`: none when it fits as things are (it is held already, or there is
  // room, or nothing is held: one body always fits); no plan at all when
  // cutting those that may be cut would not make room. Nothing changes here.
  std::optional<std::vector<const void*>> roomFor(std::uint32_t address, const void* body, std::uint64_t bytes,
                                                  ShareClock::time_point now, const Progress& progress) const;
  void add(const void* reply, std::uint32_t address, const void* body, std::uint64_t bytes,
           ShareClock::time_point since);
  // The reply holds its body no longer (nothing when it held none); the body
  // is let go of with its last reply.
  void remove(const void* reply);
  std::uint64_t bytes() const { return total_; }
  int bodies() const { return static_cast<int>(bodies_.size()); }
  // The bytes of the bodies the replies of `address` share.
  std::uint64_t heldBy(std::uint32_t address) const;

 private:
  struct Reply {
    std::uint32_t address;
    const void* body;
    ShareClock::time_point since;
  };
  struct Body {
    std::uint64_t bytes = 0;
    int replies = 0;
  };
  std::uint64_t budget_;
  std::uint32_t minRate_;
  std::unordered_map<const void*, Reply> replies_;
  std::unordered_map<const void*, Body> bodies_;
  std::uint64_t total_ = 0;
};

}  // namespace ostrel::server
