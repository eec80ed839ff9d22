// The relay's places and the spool's room on their own: who gets a place or
// room next, and whose room is taken back, with scripted notes and a clock
// the tests move.
#include "server/queue.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "platform/socket.h"

namespace ostrel::server {
namespace {

using namespace std::chrono_literals;
using Clock = RelayClock;

Clock::time_point In(std::chrono::milliseconds ms) { return Clock::now() + ms; }

bool WaitUntil(const std::function<bool()>& done) {
  for (auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(5ms))
    if (done()) return true;
  return done();
}

// ---- Places ---------------------------------------------------------------------------

TEST(RelayPlaces, SideBySideUpToTheLimitAndOneAtATimeToAConsole) {
  RelayPlaces places([] { return 2; });
  RelayPlaces::Place a = places.take(1, 100, In(0ms));
  ASSERT_TRUE(a);
  // The same console takes no second delivery, whoever sends it.
  EXPECT_FALSE(places.take(2, 100, In(50ms)));
  RelayPlaces::Place b = places.take(1, 200, In(0ms));
  ASSERT_TRUE(b);
  // Both places run: a third console waits.
  EXPECT_FALSE(places.take(3, 300, In(50ms)));
  EXPECT_EQ(places.running(), 2);
  a = {};
  EXPECT_TRUE(places.take(2, 100, In(0ms)));
  EXPECT_EQ(places.waiting(), 0);
}

TEST(RelayPlaces, AFreePlaceGoesToTheSenderRunningFewest) {
  RelayPlaces places([] { return 2; });
  std::optional<RelayPlaces::Place> first{places.take(1, 100, In(0ms))};
  RelayPlaces::Place second = places.take(1, 101, In(0ms));
  // Sender 1 asks first for a third delivery, sender 2 after it.
  auto more = std::async(std::launch::async, [&] { return bool(places.take(1, 102, In(5000ms))); });
  ASSERT_TRUE(WaitUntil([&] { return places.waiting() == 1; }));
  auto other = std::async(std::launch::async, [&] {
    RelayPlaces::Place p = places.take(2, 200, In(5000ms));
    // Held while sender 1 is still waiting, so that it must have come first.
    const bool firstStillWaits = places.waiting() == 1;
    return bool(p) && firstStillWaits;
  });
  ASSERT_TRUE(WaitUntil([&] { return places.waiting() == 2; }));
  first.reset();
  EXPECT_TRUE(other.get());
  // Its place free again, sender 1 has it.
  EXPECT_TRUE(more.get());
}

TEST(RelayPlaces, AWaiterGivesUpWhenTold) {
  RelayPlaces places([] { return 1; });
  RelayPlaces::Place held = places.take(1, 100, In(0ms));
  std::atomic<bool> cut{false};
  auto waiter = std::async(std::launch::async, [&] { return bool(places.take(2, 200, In(10'000ms), [&] { return cut.load(); })); });
  std::this_thread::sleep_for(50ms);
  const auto start = Clock::now();
  cut = true;
  EXPECT_FALSE(waiter.get());
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(places.waiting(), 0);
}

// ---- Room -----------------------------------------------------------------------------

constexpr std::uint64_t kRoom = 1000;
constexpr std::uint64_t kMiB = 1 << 20;

class SpoolRoomTest : public ::testing::Test {
 protected:
  // The room of 1,000 bytes; a note's length should come within a minute.
  SpoolRoom room{[] { return SpoolRoom::Limits{kRoom, 60s}; }, [this] { return now; }};
  Clock::time_point now = Clock::now();
};

TEST_F(SpoolRoomTest, RoomIsHeldForBytesReceivedNotAnnounced) {
  // Four notes announcing 64 MiB each hold only what has come of them.
  std::vector<SpoolRoom::Claim> hogs;
  for (std::uint32_t a = 1; a <= 4; ++a) {
    hogs.push_back(room.open(a, 64 * kMiB));
    ASSERT_TRUE(hogs.back().take(100, In(0ms)));
  }
  EXPECT_EQ(room.used(), 400u);
  SpoolRoom::Claim honest = room.open(9, 500);
  EXPECT_TRUE(honest.take(500, In(0ms)));
  EXPECT_EQ(room.used(), 900u);
  honest = {};
  hogs.clear();
  EXPECT_EQ(room.used(), 0u);
  // A note longer than the whole room still gets in on its own.
  SpoolRoom::Claim alone = room.open(1, 5000);
  EXPECT_TRUE(alone.take(3000, In(0ms)));
  EXPECT_TRUE(alone.take(2000, In(0ms)));
}

TEST_F(SpoolRoomTest, WhileOthersWaitAnAddressGrowsOnlyToItsFairPart) {
  SpoolRoom::Claim a = room.open(1, 900);
  ASSERT_TRUE(a.take(400, In(0ms)));
  // Address 2 waits for more than is free.
  auto b = std::async(std::launch::async, [&] {
    SpoolRoom::Claim c = room.open(2, 700);
    return c.take(700, In(3000ms));
  });
  ASSERT_TRUE(WaitUntil([&] { return room.waiting() == 1; }));
  // Two addresses: a fair part is 500. Address 1 may grow to it, not past it,
  // although the room would have it.
  EXPECT_TRUE(a.take(100, In(0ms)));
  EXPECT_FALSE(a.take(100, In(200ms)));
  EXPECT_FALSE(b.get());
  // Nobody waits: the room is all address 1's to use.
  EXPECT_TRUE(a.take(400, In(0ms)));
}

// Two addresses near their fair parts both waiting for a piece the room has:
// the one that holds less takes it at once, though it goes past its part,
// rather than each waiting for the other until their time is up.
TEST_F(SpoolRoomTest, OfTwoAddressesWaitingTheOneThatHoldsLessTakesThePieceTheRoomHas) {
  SpoolRoom::Claim a = room.open(1, 900), b = room.open(2, 900);
  std::optional<SpoolRoom::Claim> c{room.open(3, 30)};
  // A note still coming that holds nothing yet: not every note waits, so
  // this is no room where nobody can move.
  SpoolRoom::Claim coming = room.open(4, 100);
  ASSERT_TRUE(a.take(490, In(0ms)));
  ASSERT_TRUE(b.take(480, In(0ms)));
  ASSERT_TRUE(c->take(30, In(0ms)));
  auto more = [&](SpoolRoom::Claim& claim, std::chrono::milliseconds patience) {
    return std::async(std::launch::async, [&claim, patience] {
      auto asked = Clock::now();
      return claim.take(30, In(patience)) ? Clock::now() - asked : Clock::duration::max();
    });
  };
  auto forA = more(a, 3000ms);
  auto forB = more(b, 5000ms);
  ASSERT_TRUE(WaitUntil([&] { return room.waiting() == 2; }));
  c.reset();  // 30 bytes free; two addresses: a fair part is 500
  EXPECT_LT(forB.get(), 1000ms) << "address 2, holding 480, waited for address 1";
  EXPECT_EQ(forA.get(), Clock::duration::max()) << "the room is full for address 1";
}

// The slow hog and the note that only waits for the relay: either gives
// way to a note of an address that holds less; a fast note does not.
TEST_F(SpoolRoomTest, ANoteFarSlowerThanItsLengthNeedsIsCutWhenAnotherWaits) {
  struct Case {
    const char* name;
    std::uint64_t announced;
    SpoolRoom::Stage stage;
    bool cut;
  } cases[] = {
      // 900 bytes in 10 s of a 64 MiB note: 90 B/s where it needs 1 MiB/s.
      {"slow sender", 64 * kMiB, SpoolRoom::Stage::Receiving, true},
      // 900 of 1,000 bytes in 10 s: the rest comes in a second.
      {"fast sender", 1000, SpoolRoom::Stage::Receiving, false},
      {"waits for the relay", 900, SpoolRoom::Stage::Queued, true},
      {"going out", 900, SpoolRoom::Stage::Delivering, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Socket hogSide(fds[0]), peer(fds[1]);
    std::optional<SpoolRoom::Claim> hog{room.open(1, c.announced, hogSide.fd())};
    ASSERT_TRUE(hog->take(900, In(0ms)));
    hog->setStage(c.stage);
    now += 10s;
    SpoolRoom::Claim honest = room.open(2, 200);
    EXPECT_FALSE(honest.take(200, In(300ms)));  // the hog's room is not free until it goes
    EXPECT_EQ(hog->cut(), c.cut);
    // One cut while it comes in stops reading at once.
    std::uint8_t b;
    const bool shutDown = ::recv(hogSide.fd(), &b, 1, MSG_DONTWAIT) == 0;
    EXPECT_EQ(shutDown, c.cut && c.stage == SpoolRoom::Stage::Receiving);
    hog.reset();
    EXPECT_TRUE(honest.take(200, In(0ms)));
  }
}

// A hog that sends nearly all its note at once and then a byte now and then
// keeps a high average for minutes; the piece it waits for shows it.
TEST_F(SpoolRoomTest, ANoteThatCameFastAndThenStoppedIsCutWhenAnotherWaits) {
  // 100,000 bytes should come within 4 minutes at least: 417 B/s.
  SpoolRoom::Claim hog = room.open(1, 100'000);
  ASSERT_TRUE(hog.take(800, In(0ms)));
  now += 1s;
  ASSERT_TRUE(hog.take(100, In(0ms)));
  // 900 bytes in 2 s is 450 B/s on average; the last 100 have been awaited for 1 s.
  now += 1s;
  SpoolRoom::Claim honest = room.open(2, 200);
  EXPECT_FALSE(honest.take(200, In(300ms)));
  EXPECT_TRUE(hog.cut());
  hog = {};
  EXPECT_TRUE(honest.take(200, In(0ms)));
}

TEST_F(SpoolRoomTest, NotesOfOneAddressAreNeverCutForEachOther) {
  SpoolRoom::Claim slow = room.open(1, 64 * kMiB);
  ASSERT_TRUE(slow.take(850, In(0ms)));
  // With another address in the room, address 1 holds past its fair part.
  SpoolRoom::Claim other = room.open(3, 100);
  ASSERT_TRUE(other.take(100, In(0ms)));
  now += 10s;
  SpoolRoom::Claim mine = room.open(1, 200);
  EXPECT_FALSE(mine.take(200, In(200ms)));
  EXPECT_FALSE(slow.cut());
}

TEST_F(SpoolRoomTest, WhenEveryNoteWaitsForRoomTheLargestGivesWay) {
  SpoolRoom::Claim big = room.open(1, 900);
  SpoolRoom::Claim small = room.open(2, 900);
  ASSERT_TRUE(big.take(600, In(0ms)));
  ASSERT_TRUE(small.take(400, In(0ms)));
  // Both fast, both wanting more of a full room: neither could ever finish.
  auto bigMore = std::async(std::launch::async, [&] { return big.take(100, In(5000ms)); });
  auto smallMore = std::async(std::launch::async, [&] { return small.take(100, In(5000ms)); });
  EXPECT_FALSE(bigMore.get());
  EXPECT_TRUE(big.cut());
  EXPECT_FALSE(small.cut());
  big = {};
  EXPECT_TRUE(smallMore.get());
}

// The processor time the process used while a note waited for room in a
// room held by `holders` notes of as many addresses, for half a second; the
// least of three rounds.
std::chrono::nanoseconds WaitingCost(int holders) {
  auto cpu = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  };
  std::chrono::nanoseconds least = std::chrono::hours(1);
  for (int round = 0; round < 3; ++round) {
    const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(holders);
    SpoolRoom room{[bytes] { return SpoolRoom::Limits{bytes, 60s}; }};
    std::vector<SpoolRoom::Claim> held;
    for (int a = 1; a <= holders; ++a) {
      held.push_back(room.open(static_cast<std::uint32_t>(a), 64 * kMiB));
      EXPECT_TRUE(held.back().take(2, In(0ms)));
    }
    std::stop_source end;
    std::vector<std::thread> waiting;
    waiting.emplace_back([&] { room.open(1, 64 * kMiB).take(1, In(60'000ms), end.get_token()); });
    EXPECT_TRUE(WaitUntil([&] { return room.waiting() == 1; }));
    const auto before = cpu();
    std::this_thread::sleep_for(500ms);
    least = std::min(least, cpu() - before);
    end.request_stop();
    for (auto& t : waiting) t.join();
  }
  return least;
}

// A note that waits for room looks again a few times a second: what one
// look costs must grow no faster than the notes in the room, or a machine
// that keeps hundreds of notes there has the server spend a processor under
// the room's lock, and every other note waits for that lock.
TEST(SpoolRoomLoad, ALookForRoomCostsInProportionToTheNotesInTheRoom) {
  const auto few = WaitingCost(128);
  const auto many = WaitingCost(1024);
  // Eight times the notes: at most eight times the cost, and some to spare
  // (each look adding up every address's holding cost thirty times more).
  EXPECT_LT(many.count(), 12 * std::max<std::int64_t>(few.count(), 1'000'000))
      << "128 notes: " << few.count() / 1000 << " us, 1024 notes: " << many.count() / 1000 << " us";
}

}  // namespace
}  // namespace ostrel::server
