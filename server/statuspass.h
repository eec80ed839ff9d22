// The machine-status pass and the requesters who wait for it. A pass pings
// every machine of the system list, sets its state from the answer, then asks
// its console for its state. Machines are pinged side by side: a bounded
// number at once, started at a bounded rate for the whole server, so that a
// LAN of thousands is covered in seconds and still sees no burst of echoes,
// datagrams, or the connections and uploads they draw. Requesters that come
// while a pass runs share it; a pass that nobody waits for any more starts no
// more machines, so a requester that leaves costs nothing further.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "protocol/bytes.h"

namespace ostrel::server {

class Pinger;

struct StatusPace {
  // Machines being pinged at once, each with a socket of its own. A silent
  // machine holds its place for the whole ping deadline: 128 places take
  // 2,000 silent machines in about as long as the gap takes any 2,000.
  int inFlight = 128;
  // Between two machines' starts, for the whole server: 2,000 machines in 3 s.
  std::chrono::microseconds gap{1500};
  // After the last machine was asked, for its console's answer to come.
  std::chrono::milliseconds settle{100};
};

// What a pass does to each machine, in this order: ask for its report, ping
// it and set its state, ask its console for its state.
struct StatusPass {
  Pinger* pinger = nullptr;                           // null: the server's pinger
  std::function<void(std::uint32_t addr)> askReport;  // null: the report is not asked for
  std::function<void(std::uint32_t addr)> askState;   // null: GETSYSSTATE to the machine's console
  StatusPace pace;
};

// One pass over the machines of the list as it is now. `wanted` is asked
// before each machine is started; once it says no, no machine is started any
// more and the pass ends as soon as those under way are done. True when
// every machine was done.
bool RunStatusPass(const StatusPass& pass, const std::function<bool()>& wanted = {});

// When each machine was last asked for its report: the passes ask a machine
// at most once an interval, however often they run, so that a requester who
// asks again and again does not have every console of the LAN upload again
// and again.
class ReportAsks {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ReportAsks(Clock::duration interval) : interval_(interval) {}
  // Whether the machine may be asked now; if so it counts as asked.
  bool due(std::uint32_t addr, Clock::time_point now);

 private:
  std::mutex mutex_;
  Clock::duration interval_;
  std::unordered_map<std::uint32_t, Clock::time_point> asked_;
  std::size_t pruneAt_ = 1024;
};

// The passes of the MACHINE_STATUS requests: one at a time, shared by every
// requester that comes while it runs.
class StatusPasses {
 public:
  // Runs one pass and builds its reply; asks `wanted` before each step and
  // gives none when it stopped early because of it.
  using Run = std::function<std::optional<Bytes>(const std::function<bool()>& wanted)>;
  explicit StatusPasses(Run run) : run_(std::move(run)) {}

  // The reply of the pass in progress once it ends, or of the one this
  // requester starts; none when `gone` says that the requester has left
  // first. `gone` is asked every few milliseconds while the requester waits,
  // and before each machine of a pass it runs (from the pass's threads).
  std::optional<Bytes> Await(const std::function<bool()>& gone);

 private:
  struct Pass;
  std::optional<Bytes> runPass(std::unique_lock<std::mutex>& lock, const std::function<bool()>& gone);

  Run run_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::shared_ptr<Pass> current_;  // the pass in progress
};

}  // namespace ostrel::server
