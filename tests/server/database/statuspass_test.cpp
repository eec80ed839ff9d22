// The machine-status pass over a scripted pinger: machines pinged side by
// side within the bound and at the pace, requesters sharing one pass, and a
// pass that stops once nobody waits for it.
#include "server/statuspass.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/codes.h"
#include "server/ping.h"
#include "server/server_fixture.h"
#include "server/syslist.h"

namespace ostrel::server {
namespace {

using testing::WaitUntil;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Answers every ping after its round trip, counting the pings and how many
// were under way at once. A closed gate holds every ping at its start.
class ScriptedPinger : public Pinger {
 public:
  std::chrono::milliseconds roundTrip{0};
  std::atomic<int> pings{0}, peak{0};
  std::vector<Clock::time_point> starts;  // under mutex_

  bool available() override { return true; }
  std::uint16_t ping(std::uint32_t) override {
    int now = ++underWay_;
    for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    ++pings;
    {
      std::unique_lock lock(mutex_);
      starts.push_back(Clock::now());
      opened_.wait(lock, [this] { return open_; });
    }
    std::this_thread::sleep_for(roundTrip);
    --underWay_;
    return SYS_UP_NO_CLIENT;
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  std::vector<Clock::time_point> startTimes() {
    std::lock_guard lock(mutex_);
    return starts;
  }

 private:
  std::atomic<int> underWay_{0};
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = true;
};

class StatusPassTest : public testing::ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    SysList().clear();
  }
  void TearDown() override {
    SysList().clear();
    ServerDirTest::TearDown();
  }
  static void AddMachines(int n) {
    for (int i = 0; i < n; ++i)
      SysList().InsertToSystemList("pc" + std::to_string(i), {htonl(0x0A000000u + i + 1)}, SYS_DOWN, "", "");
  }
  StatusPass Pass(int inFlight, std::chrono::microseconds gap = {}) {
    StatusPass pass;
    pass.pinger = &pinger;
    pass.askState = [this](std::uint32_t) { ++asked; };
    pass.pace = {inFlight, gap, {}};
    return pass;
  }
  // Passes that run the status pass and answer with one byte.
  StatusPasses Passes(const StatusPass& pass) {
    return StatusPasses([pass](const std::function<bool()>& wanted) -> std::optional<Bytes> {
      if (!RunStatusPass(pass, wanted)) return std::nullopt;
      return Bytes{0x07};
    });
  }
  ScriptedPinger pinger;
  std::atomic<int> asked{0};
};

// 320 machines answering after 20 ms: one at a time they would take 6.4 s;
// 32 at once take ten round trips. The first pings are held at the gate, so
// as many as the bound are under way at once however slowly a busy machine
// starts their threads, and no more start. The count is what is checked;
// the time only against a quarter of the serial one.
TEST_F(StatusPassTest, MachinesArePingedSideBySideUpToTheBound) {
  AddMachines(320);
  pinger.roundTrip = 20ms;
  pinger.close();
  auto start = Clock::now();
  bool passed = false;
  std::jthread pass([&] { passed = RunStatusPass(Pass(32)); });
  EXPECT_TRUE(WaitUntil([&] { return pinger.pings >= 32; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pinger.pings, 32);
  pinger.open();
  pass.join();
  EXPECT_TRUE(passed);
  EXPECT_LT(Clock::now() - start, 320 * 20ms / 4);
  EXPECT_EQ(pinger.pings, 320);
  EXPECT_EQ(pinger.peak, 32);
  EXPECT_EQ(asked, 320);
  for (const SysNode& n : SysList().snapshot()) EXPECT_EQ(n.state, SYS_UP_NO_CLIENT) << n.sysname;
}

// Whatever thread starts it, the k-th machine starts no sooner than k gaps
// after the pass began.
TEST_F(StatusPassTest, MachinesStartNoFasterThanThePace) {
  AddMachines(50);
  auto before = Clock::now();
  EXPECT_TRUE(RunStatusPass(Pass(8, 4ms)));
  std::vector<Clock::time_point> starts = pinger.startTimes();
  ASSERT_EQ(starts.size(), 50u);
  std::sort(starts.begin(), starts.end());
  for (std::size_t k = 0; k < starts.size(); ++k) EXPECT_GE(starts[k] - before, k * 4ms) << k;
}

TEST_F(StatusPassTest, RequestersThatComeWhileAPassRunsShareIt) {
  AddMachines(100);
  StatusPasses passes = Passes(Pass(8));
  pinger.close();
  std::optional<Bytes> first, second;
  std::jthread a([&] { first = passes.Await([] { return false; }); });
  ASSERT_TRUE(WaitUntil([&] { return pinger.pings > 0; }));
  std::atomic<bool> waiting{false};
  std::jthread b([&] { second = passes.Await([&] { return !(waiting = true); }); });
  ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
  pinger.open();
  a.join();
  b.join();
  EXPECT_EQ(first, Bytes{0x07});
  EXPECT_EQ(second, Bytes{0x07});
  EXPECT_EQ(pinger.pings, 100);
  // One that comes after it ended has a pass of its own.
  EXPECT_EQ(passes.Await([] { return false; }), Bytes{0x07});
  EXPECT_EQ(pinger.pings, 200);
}

// Its requester gone, a pass starts no more machines: at most those that
// were being started then. The next requester is not held by it.
TEST_F(StatusPassTest, APassNobodyWaitsForStops) {
  AddMachines(1000);
  pinger.roundTrip = 1ms;
  StatusPasses passes = Passes(Pass(16));
  EXPECT_EQ(passes.Await([&] { return pinger.pings >= 100; }), std::nullopt);
  const int cost = pinger.pings;
  EXPECT_LE(cost, 100 + 16);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pinger.pings, cost);
  EXPECT_EQ(passes.Await([] { return false; }), Bytes{0x07});
  EXPECT_EQ(pinger.pings, cost + 1000);
}

// The requester who started a pass leaves; the one who joined it still has
// every machine pinged and its reply.
TEST_F(StatusPassTest, APassGoesOnForThoseStillWaiting) {
  AddMachines(200);
  pinger.roundTrip = 1ms;
  StatusPasses passes = Passes(Pass(8));
  pinger.close();
  std::atomic<bool> joined{false};
  std::optional<Bytes> first, second;
  std::jthread a([&] { first = passes.Await([&] { return pinger.pings >= 50; }); });
  ASSERT_TRUE(WaitUntil([&] { return pinger.pings > 0; }));
  std::jthread b([&] { second = passes.Await([&] { return !(joined = true); }); });
  ASSERT_TRUE(WaitUntil([&] { return joined.load(); }));
  pinger.open();
  a.join();
  b.join();
  EXPECT_EQ(first, std::nullopt);
  EXPECT_EQ(second, Bytes{0x07});
  EXPECT_EQ(pinger.pings, 200);
}

TEST(ReportAsks, AMachineIsAskedForItsReportOnceAnInterval) {
  ReportAsks asks(60s);
  const auto t0 = Clock::now();
  EXPECT_TRUE(asks.due(1, t0));
  EXPECT_FALSE(asks.due(1, t0 + 59s));
  EXPECT_TRUE(asks.due(2, t0 + 59s));
  EXPECT_TRUE(asks.due(1, t0 + 60s));
  EXPECT_FALSE(asks.due(1, t0 + 61s));
}

}  // namespace
}  // namespace ostrel::server
