// The machine-status pass and its requesters; see statuspass.h.
#include "server/statuspass.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/netsettings.h"
#include "platform/socket.h"
#include "protocol/codes.h"
#include "server/broadcast.h"
#include "server/ping.h"
#include "server/syslist.h"

namespace ostrel::server {

namespace {

// How often a requester that waits for another's pass looks whether it is
// still there.
constexpr auto kWatchSlice = std::chrono::milliseconds(20);

// One machine start per gap, whichever of the pass's threads starts it.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Pacer(std::chrono::microseconds gap) : gap_(gap), next_(Clock::now()) {}
  void wait() {
    if (gap_.count() <= 0) return;
    Clock::time_point at;
    {
      std::lock_guard lock(mutex_);
      at = std::max(next_, Clock::now());
      next_ = at + gap_;
    }
    std::this_thread::sleep_until(at);
  }

 private:
  std::mutex mutex_;
  std::chrono::microseconds gap_;
  Clock::time_point next_;
};

struct Machine {
  std::string name;
  std::uint32_t addr = 0;
};

// Names and first addresses, taken under the list's mutex; the pings and
// datagrams are sent without it.
std::vector<Machine> ListedMachines() {
  std::vector<Machine> machines;
  for (const SysNode& n : SysList().snapshot())
    if (!n.ipaddrlist.empty()) machines.push_back({n.sysname, n.ipaddrlist.front()});
  return machines;
}

void Visit(const Machine& m, const StatusPass& pass, Pinger& pinger, bool canPing) {
  if (pass.askReport) pass.askReport(m.addr);
  // A server that may not ping leaves the states to consoles and polls
  // rather than marking every machine down.
  if (canPing) {
    std::uint16_t r = pinger.ping(m.addr);
    SysList().ModifySystemStateOfEntry(m.name, r == SYS_UP_NO_CLIENT ? SYS_UP_NO_CLIENT : SYS_DOWN);
  }
  // Asked after the ping, whose state a running console's answer then overrides.
  if (pass.askState) pass.askState(m.addr);
  else SendBroadcastMessage(GETSYSSTATE, Net().clientPollPort, HostOrder(m.addr));
}

}  // namespace

bool RunStatusPass(const StatusPass& pass, const std::function<bool()>& wanted) {
  Pinger& pinger = pass.pinger ? *pass.pinger : SystemPinger();
  const bool canPing = pinger.available();
  const std::vector<Machine> machines = ListedMachines();
  Pacer pacer(pass.pace.gap);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  auto work = [&] {
    for (std::size_t i; !stopped && (i = next.fetch_add(1)) < machines.size();) {
      pacer.wait();
      if (wanted && !wanted()) {
        stopped = true;
        return;
      }
      Visit(machines[i], pass, pinger, canPing);
    }
  };
  const std::size_t workers = std::min<std::size_t>(std::max(pass.pace.inFlight, 1), machines.size());
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < workers; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer at once; every machine is still done
      }
    }
    work();
  }
  if (stopped) return false;
  if (!machines.empty()) std::this_thread::sleep_for(pass.pace.settle);
  return true;
}

bool ReportAsks::due(std::uint32_t addr, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto [it, added] = asked_.try_emplace(addr, now);
  if (!added) {
    if (now - it->second < interval_) return false;
    it->second = now;
  }
  // Machines asked long ago need no record: the table stays the size of the
  // machines asked within one interval.
  if (asked_.size() > pruneAt_) {
    std::erase_if(asked_, [&](const auto& a) { return now - a.second >= interval_; });
    pruneAt_ = 2 * asked_.size() + 1024;
  }
  return true;
}

struct StatusPasses::Pass {
  int waiters = 1;         // requesters still there, the one who runs it among them
  bool abandoned = false;  // nobody waited any more: it starts no more machines
  bool done = false;
  std::optional<Bytes> reply;
};

std::optional<Bytes> StatusPasses::Await(const std::function<bool()>& gone) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!current_) return runPass(lock, gone);
    std::shared_ptr<Pass> pass = current_;
    // A pass nobody wanted ends within a ping; then this requester starts the next.
    const bool joined = !pass->abandoned;
    if (joined) ++pass->waiters;
    while (!pass->done) {
      ended_.wait_for(lock, kWatchSlice);
      if (pass->done) break;
      if (gone()) {
        if (joined) --pass->waiters;
        return std::nullopt;
      }
    }
    if (joined && pass->reply) return pass->reply;
  }
}

std::optional<Bytes> StatusPasses::runPass(std::unique_lock<std::mutex>& lock, const std::function<bool()>& gone) {
  auto pass = std::make_shared<Pass>();
  current_ = pass;
  lock.unlock();
  bool here = true;  // under mutex_, like the pass's fields
  auto wanted = [&] {
    std::lock_guard hold(mutex_);
    if (here && gone()) {
      here = false;
      --pass->waiters;
    }
    if (pass->waiters == 0) pass->abandoned = true;
    return !pass->abandoned;
  };
  // Whatever becomes of the run, the pass ends, so that no requester waits
  // for it for ever.
  struct End {
    StatusPasses& self;
    std::unique_lock<std::mutex>& lock;
    Pass& pass;
    ~End() {
      if (!lock.owns_lock()) lock.lock();
      pass.done = true;
      self.current_.reset();
      self.ended_.notify_all();
    }
  } end{*this, lock, *pass};
  std::optional<Bytes> reply = run_(wanted);
  lock.lock();
  pass->reply = reply;
  if (!here) return std::nullopt;
  return reply;
}

}  // namespace ostrel::server
