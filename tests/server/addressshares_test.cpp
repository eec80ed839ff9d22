#include "server/addressshares.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::server {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 32 * 1024;  // bytes a second: the least rate
constexpr std::uint32_t kHog = 2, kOther = 3, kNewcomer = 9;

// Scripted holders: each a name, with the bytes it has moved so far, or
// none while it may not be cut. The clock is the test's own.
class Script {
 public:
  const void* key(const std::string& name) { return &names_[name]; }
  void set(const std::string& name, std::optional<std::uint64_t> moved) { moved_[key(name)] = moved; }
  Progress progress() const {
    return [this](const void* holder) { return moved_.at(holder); };
  }
  std::string nameOf(std::optional<const void*> holder) const {
    if (!holder) return "none";
    for (const auto& [name, slot] : names_)
      if (&slot == *holder) return name;
    return "?";
  }
  std::string nameOf(const std::optional<std::vector<const void*>>& cut) const {
    if (!cut) return "refused";
    std::string names;
    for (const void* holder : *cut) names += (names.empty() ? "" : ",") + nameOf(holder);
    return names;
  }

 private:
  std::map<std::string, char> names_;
  std::map<const void*, std::optional<std::uint64_t>> moved_;
};

const ShareClock::time_point t0{std::chrono::hours(1)};

class PoolChoice : public ::testing::Test {
 protected:
  void hold(const std::string& name, std::uint32_t address, ShareClock::duration since, std::optional<std::uint64_t> moved) {
    script.set(name, moved);
    shares.add(script.key(name), address, t0 + since);
  }
  std::string placeFor(std::uint32_t address, ShareClock::duration at) {
    return script.nameOf(shares.placeFor(address, t0 + at, script.progress()));
  }
  Script script;
  AddressShares shares{kRate};
};

TEST_F(PoolChoice, TheNewcomerTakesThePlaceFurthestBehindOfTheAddressThatHoldsMost) {
  // The hog's four: an old one that moved nothing, an old one that keeps up
  // (a megabyte is 32 s at the least rate), a young one that moved nothing,
  // and the oldest of all, which may not be cut now. Another address holds two.
  hold("stalled", kHog, 0s, 0);
  hold("keeps-up", kHog, 0s, 1 << 20);
  hold("young", kHog, 9s, 0);
  hold("busy", kHog, -5s, std::nullopt);
  hold("other-a", kOther, -60s, 0);
  hold("other-b", kOther, -60s, 0);
  EXPECT_EQ(shares.total(), 6);
  EXPECT_EQ(shares.heldBy(kHog), 4);
  EXPECT_EQ(shares.most(), 4);

  // Whoever holds less than the hog by two or more: an address holding none,
  // and the other, which holds two, though its own are older and stalled.
  EXPECT_EQ(placeFor(kNewcomer, 10s), "stalled");
  EXPECT_EQ(placeFor(kOther, 10s), "stalled");
  // Nobody makes room for the hog itself, nor for an address one short of
  // it: the two would only change places.
  EXPECT_EQ(placeFor(kHog, 10s), "none");
  hold("other-c", kOther, 0s, 0);
  EXPECT_EQ(placeFor(kOther, 10s), "none");
  shares.remove(script.key("other-c"));

  // Without the stalled one, the young one that moved nothing goes before the
  // older one that keeps up; once it too moves its share, the one that keeps
  // up least goes, by the clock.
  shares.remove(script.key("stalled"));
  EXPECT_EQ(placeFor(kNewcomer, 10s), "young");
  script.set("young", 2 << 20);
  EXPECT_EQ(placeFor(kNewcomer, 10s), "keeps-up");
  EXPECT_EQ(placeFor(kNewcomer, 200s), "keeps-up");  // both behind now, the older further
}

TEST_F(PoolChoice, AnAddressWhoseHoldersMayNotBeCutGivesWayToTheNext) {
  hold("hog-busy-1", kHog, 0s, std::nullopt);
  hold("hog-busy-2", kHog, 0s, std::nullopt);
  hold("hog-busy-3", kHog, 0s, std::nullopt);
  hold("other-1", kOther, 0s, 0);
  hold("other-2", kOther, -1s, kRate);  // as far behind, a second older
  EXPECT_EQ(placeFor(kNewcomer, 10s), "other-2");  // of equals, the oldest
  script.set("other-1", std::nullopt);
  script.set("other-2", std::nullopt);
  EXPECT_EQ(placeFor(kNewcomer, 10s), "none");
  script.set("hog-busy-2", 0);
  EXPECT_EQ(placeFor(kNewcomer, 10s), "hog-busy-2");
}

TEST_F(PoolChoice, OneMachineOnManyAddressesIsCountedAddressByAddress) {
  // Eight addresses of one machine hold three each, and one holds one: a
  // newcomer takes from one of the eight, never from the one.
  for (std::uint32_t a = 10; a < 18; ++a)
    for (int i = 0; i < 3; ++i) hold("m" + std::to_string(a) + "-" + std::to_string(i), a, 0s, 0);
  hold("lone", kOther, -100s, 0);
  const std::string taken = placeFor(kNewcomer, 10s);
  EXPECT_EQ(taken.substr(0, 1), "m");
  // What was taken counts no more; removing what is not held changes nothing.
  shares.remove(script.key(taken));
  shares.remove(script.key(taken));
  EXPECT_EQ(shares.total(), 24);
  // The address that holds one is helped by those that hold three; once it
  // holds two, it is not.
  EXPECT_EQ(placeFor(kOther, 10s).substr(0, 1), "m");
  hold("lone-2", kOther, 0s, 0);
  EXPECT_EQ(placeFor(kOther, 10s), "none");
}

TEST_F(PoolChoice, WhereACutCostsUntilTheHolderLetsGoOnlyAnAddressHoldingHalfAsManyCuts) {
  // The hog's holders, of which the newcomer's address holds `mine`.
  struct Case {
    int hog, mine;
    bool twoMore, twiceAsMany;
  } cases[] = {
      {2, 0, true, true},    {3, 1, true, true},   {5, 3, true, false},    {32, 16, true, true},
      {32, 17, true, false}, {33, 31, true, false}, {33, 32, false, false},
  };
  for (const Case& c : cases) {
    AddressShares table{kRate};
    Script names;
    for (int i = 0; i < c.hog; ++i) {
      names.set("hog" + std::to_string(i), 0);
      table.add(names.key("hog" + std::to_string(i)), kHog, t0);
    }
    for (int i = 0; i < c.mine; ++i) table.add(names.key("mine" + std::to_string(i)), kNewcomer, t0);
    EXPECT_EQ(table.placeFor(kNewcomer, t0 + 1s, names.progress()).has_value(), c.twoMore) << c.hog << " " << c.mine;
    EXPECT_EQ(table.placeFor(kNewcomer, t0 + 1s, names.progress(), AddressShares::Margin::TwiceAsMany).has_value(),
              c.twiceAsMany)
        << c.hog << " " << c.mine;
  }
}

class ReplyShare : public ::testing::Test {
 protected:
  // Bodies of 40 in a budget of 100: two fit, a third does not.
  void reply(const std::string& name, std::uint32_t address, const std::string& body, ShareClock::duration since,
             std::optional<std::uint64_t> moved) {
    script.set(name, moved);
    memory.add(script.key(name), address, script.key(body), 40, t0 + since);
  }
  std::string roomFor(std::uint32_t address, const std::string& body, std::uint64_t bytes = 40) {
    return script.nameOf(memory.roomFor(address, script.key(body), bytes, t0 + 10s, script.progress()));
  }
  Script script;
  ReplyMemory memory{100, kRate};
};

TEST_F(ReplyShare, AReaderOfAnotherAddressTakesTheRoomOfTheOneThatHoldsMost) {
  reply("hog-old", kHog, "gen1", 0s, 0);
  reply("hog-new", kHog, "gen2", 5s, 0);
  reply("hog-new-too", kHog, "gen2", 6s, 0);
  EXPECT_EQ(memory.bytes(), 80u);
  EXPECT_EQ(memory.bodies(), 2);
  EXPECT_EQ(memory.heldBy(kHog), 80u);

  // A body already held costs nothing more; room there is takes no one's.
  EXPECT_EQ(roomFor(kNewcomer, "gen2"), "");
  EXPECT_EQ(roomFor(kNewcomer, "small", 20), "");
  // A third body: the hog's reply furthest behind gives way, and that frees
  // its body.
  EXPECT_EQ(roomFor(kNewcomer, "gen3"), "hog-old");
  // The hog itself is turned away: nobody holds more than it.
  EXPECT_EQ(roomFor(kHog, "gen3"), "refused");

  // The newcomer reads the hog's oldest generation too: cutting the hog's
  // reader of it frees nothing, and what the hog has left is less than the
  // newcomer would hold with a body of its own.
  memory.remove(script.key("hog-new-too"));
  reply("mine", kNewcomer, "gen1", 0s, 0);
  EXPECT_EQ(memory.heldBy(kNewcomer), 40u);
  EXPECT_EQ(roomFor(kNewcomer, "gen3"), "refused");
}

TEST_F(ReplyShare, OnlyWhatMayBeCutIsCutAndOnlyWhenThatMakesRoom) {
  reply("a", kHog, "gen1", 0s, std::nullopt);  // being sent by a thread now
  reply("b", kOther, "gen2", 0s, 0);
  // The hog's reply may not be cut; the other's alone makes room.
  EXPECT_EQ(roomFor(kNewcomer, "gen3"), "b");
  script.set("b", std::nullopt);
  EXPECT_EQ(roomFor(kNewcomer, "gen3"), "refused");
  // Nothing was changed by asking.
  EXPECT_EQ(memory.bytes(), 80u);
  // Readers of several addresses, one body each: one of them gives way.
  memory.remove(script.key("a"));
  memory.remove(script.key("b"));
  EXPECT_EQ(memory.bytes(), 0u);
  EXPECT_EQ(roomFor(kNewcomer, "huge", 1000), "");  // one body always fits
  reply("x", 20, "g1", 0s, 0);
  reply("y", 21, "g2", 1s, 0);
  EXPECT_EQ(roomFor(kNewcomer, "gen3").size(), 1u);
}

TEST(LagMs, TheTimeSinceLessTheTimeTheBytesWouldTake) {
  EXPECT_EQ(LagMs(t0, 0, t0 + 3s, kRate), 3000);
  EXPECT_EQ(LagMs(t0, kRate, t0 + 3s, kRate), 2000);
  EXPECT_EQ(LagMs(t0, 10 * kRate, t0 + 3s, kRate), -7000);
  EXPECT_EQ(LagMs(t0, ~std::uint64_t{0}, t0, kRate), -86'400'000);  // saturates, never wraps
}

}  // namespace
}  // namespace ostrel::server
