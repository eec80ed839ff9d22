// Who gives way to a newcomer, by what each address holds.
#include "server/addressshares.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

namespace ostrel::server {

std::int64_t LagMs(ShareClock::time_point since, std::uint64_t moved, ShareClock::time_point now,
                   std::uint32_t minBytesPerSecond) {
  const std::int64_t age = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
  // A rate of at least 1 keeps the divisions below away from zero.
  const std::uint64_t rate = std::max<std::uint32_t>(minBytesPerSecond, 1);
  // Saturated: a holder that moved more than a day's worth is as far ahead as it gets.
  constexpr std::uint64_t kDaySeconds = 86'400;
  const std::uint64_t seconds = moved / rate;
  // Milliseconds are built from whole seconds plus the remainder's share, so moved × 1000 never
  // overflows. For example, 2500 bytes at 1000 B/s earn 2000 + 500 = 2500 ms.
  const std::uint64_t earned = seconds >= kDaySeconds ? kDaySeconds * 1000 : seconds * 1000 + moved % rate * 1000 / rate;
  // With age 10000 ms and 2500 ms earned, the lag is 7500: the holder is behind.
  return age - static_cast<std::int64_t>(earned);
}

namespace {

// A holder that may be cut, as it stands.
struct Candidate {
  std::int64_t lagMs;
  ShareClock::time_point since;
  const void* holder;
};

// Furthest behind first; of equals, the oldest.
bool FurtherBehind(const Candidate& a, const Candidate& b) {
  // The larger lag wins. For equal lags the swapped since comparison makes the earlier arrival
  // win.
  return std::tie(a.lagMs, b.since) > std::tie(b.lagMs, a.since);
}

}  // namespace

void AddressShares::add(const void* holder, std::uint32_t address, ShareClock::time_point since) {
  // A holder added twice keeps its first address and time, so each holder appears once in
  // byAddress_.
  if (!addressOf_.emplace(holder, Holder{address, since}).second) return;
  byAddress_[address].push_back(holder);
}

void AddressShares::remove(const void* holder) {
  auto it = addressOf_.find(holder);
  if (it == addressOf_.end()) return;
  auto at = byAddress_.find(it->second.address);
  // Every holder in addressOf_ is also listed under its address, so this lookup always finds it.
  std::erase(at->second, holder);
  // Addresses with no holders are dropped, so byAddress_ holds only addresses that hold something.
  if (at->second.empty()) byAddress_.erase(at);
  addressOf_.erase(it);
}

int AddressShares::heldBy(std::uint32_t address) const {
  auto it = byAddress_.find(address);
  return it == byAddress_.end() ? 0 : static_cast<int>(it->second.size());
}

int AddressShares::most() const {
  std::size_t most = 0;
  for (const auto& [address, holders] : byAddress_) most = std::max(most, holders.size());
  return static_cast<int>(most);
}

std::optional<const void*> AddressShares::placeFor(std::uint32_t address, ShareClock::time_point now,
                                                   const Progress& progress, Margin margin) const {
  const std::size_t mine = static_cast<std::size_t>(heldBy(address));
  // TwoMore asks for mine + 2. TwiceAsMany asks for at least twice as many: mine 0 needs 2, mine 1
  // needs 3, mine 3 needs 6.
  const std::size_t least = margin == Margin::TwiceAsMany ? std::max(mine + 2, 2 * mine) : mine + 2;
  std::vector<std::pair<std::size_t, std::uint32_t>> holders;  // how many, and whose
  for (const auto& [other, held] : byAddress_)
    if (other != address && held.size() >= least) holders.emplace_back(held.size(), other);
  // The most-holding address comes first. On equal counts, the higher address value comes first.
  std::sort(holders.begin(), holders.end(), std::greater<>());
  for (const auto& [count, other] : holders) {
    std::optional<Candidate> best;
    for (const void* holder : byAddress_.at(other)) {
      const std::optional<std::uint64_t> moved = progress(holder);
      // Holders that may not be cut are skipped. If an address has none left, the next address is
      // tried.
      if (!moved) continue;
      const ShareClock::time_point since = addressOf_.at(holder).since;
      Candidate c{LagMs(since, *moved, now, minRate_), since, holder};
      if (!best || FurtherBehind(c, *best)) best = c;
    }
    if (best) return best->holder;
  }
  return std::nullopt;
}

std::optional<std::vector<const void*>> ReplyMemory::roomFor(std::uint32_t address, const void* body,
                                                             std::uint64_t bytes, ShareClock::time_point now,
                                                             const Progress& progress) const {
  std::vector<const void*> cut;
  // A body already held costs nothing. With nothing held, any body fits, even one larger than the
  // budget.
  if (bodies_.contains(body) || total_ == 0 || total_ + bytes <= budget_) return cut;
  // What each address holds, body by body, and the replies of the others
  // that may be cut, the furthest behind last.
  std::unordered_map<std::uint32_t, std::unordered_map<const void*, int>> holds;
  std::unordered_map<std::uint32_t, std::vector<Candidate>> cuttable;
  for (const auto& [reply, r] : replies_) {
    // The newcomer's own address is counted too, so mine includes the bodies it already holds.
    ++holds[r.address][r.body];
    if (r.address == address) continue;
    if (std::optional<std::uint64_t> moved = progress(reply))
      cuttable[r.address].push_back({LagMs(r.since, *moved, now, minRate_), r.since, reply});
  }
  for (auto& [other, list] : cuttable)
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return FurtherBehind(b, a); });
  auto heldOf = [&](std::uint32_t a) {
    std::uint64_t held = 0;
    // Each body counts once per address. holds shrinks as replies are cut, so this total falls
    // with them.
    for (const auto& [b, replies] : holds[a]) held += bodies_.at(b).bytes;
    return held;
  };
  std::unordered_map<const void*, int> shared;
  // A body frees its bytes only when the replies of every address that share it have all been cut.
  for (const auto& [b, record] : bodies_) shared[b] = record.replies;
  const std::uint64_t mine = heldOf(address) + bytes;
  std::uint64_t left = total_;
  while (left + bytes > budget_) {
    std::optional<std::pair<std::uint64_t, std::uint32_t>> most;
    for (const auto& [other, list] : cuttable) {
      const std::uint64_t held = heldOf(other);
      // Only an address holding at least as much as the newcomer's would, and still having a
      // cuttable reply, qualifies. On equal bytes the higher address wins.
      if (!list.empty() && held >= mine && (!most || std::pair(held, other) > *most)) most = std::pair(held, other);
    }
    // No qualifying address left means no plan, even when some cuts were already chosen.
    if (!most) return std::nullopt;
    std::vector<Candidate>& list = cuttable[most->second];
    const void* reply = list.back().holder;
    list.pop_back();
    cut.push_back(reply);
    const void* b = replies_.at(reply).body;
    auto& byBody = holds[most->second];
    if (--byBody[b] == 0) byBody.erase(b);
    // Cutting a reply whose body others still share frees nothing here. It still lowers what its
    // own address holds.
    if (--shared[b] == 0) left -= bodies_.at(b).bytes;
  }
  return cut;
}

void ReplyMemory::add(const void* reply, std::uint32_t address, const void* body, std::uint64_t bytes,
                      ShareClock::time_point since) {
  if (!replies_.emplace(reply, Reply{address, body, since}).second) return;
  Body& b = bodies_[body];
  // Only the body's first reply sets its size and adds it to the total. Later replies' byte counts
  // are not used.
  if (b.replies++ == 0) {
    b.bytes = bytes;
    total_ += bytes;
  }
}

void ReplyMemory::remove(const void* reply) {
  auto it = replies_.find(reply);
  if (it == replies_.end()) return;
  auto b = bodies_.find(it->second.body);
  // A reply's body is always in bodies_ while the reply is.
  if (--b->second.replies == 0) {
    total_ -= b->second.bytes;
    bodies_.erase(b);
  }
  replies_.erase(it);
}

std::uint64_t ReplyMemory::heldBy(std::uint32_t address) const {
  std::unordered_set<const void*> seen;
  std::uint64_t held = 0;
  for (const auto& [reply, r] : replies_)
    if (r.address == address && seen.insert(r.body).second) held += bodies_.at(r.body).bytes;
  return held;
}

}  // namespace ostrel::server
