// The life of the server process: the single-instance lock, the start-up
// sequence with its search for another server, the SERVER_UP heartbeat, the
// violation thread and the Exit sequence.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/socket.h"

namespace ostrel::server {

// Takes the machine-wide instance lock; false when a server already runs here.
bool AcquireInstanceLock();

// The search for another server: listens on the bound poll socket until a
// SERVER_REPLY (another server) or our own LISTENER_WAKEUP arrives.
struct ListenerResult {
  enum Found { OwnWakeup = 0, OtherServer = 1, Nothing = 2 } found = Nothing;
  std::uint32_t answerAddress = 0;  // network byte order
};
ListenerResult ListenForOstrelPoll(const Socket& pollSocket, int timeoutMs);
// Polls six times, waits, wakes itself: the whole start-up search.
ListenerResult DetectOtherServer(const Socket& pollSocket);

// The start-up sequence, run on the service thread.
void StartServer();
// The heartbeat: SERVER_UP to the broadcast address.
void TimerHandle();
// The operator's Exit: logs, tray, SERVER_DOWN, release, end of the process.
[[noreturn]] void ExitServer();

// ---- The violation thread --------------------------------------------------

// When the licence check runs: at once, again 15 minutes after every failed
// check, and then once a day, counted on a monotonic clock. A GETSYSINFO
// broadcast follows every pass that has a good check behind it and does not
// start the next one at once.
class ViolationSchedule {
 public:
  static constexpr std::chrono::seconds kDaily{86100};
  static constexpr std::chrono::milliseconds kPassInterval{900'000};

  explicit ViolationSchedule(const Clock& clock) : clock_(clock) {}
  // One pass: runs the check when due, broadcasts when no check is due now.
  // Returns how long to wait before the next pass (0: at once).
  std::chrono::milliseconds pass(const std::function<int()>& check, const std::function<void()>& broadcast);
  bool checkDue() const { return due_; }

 private:
  const Clock& clock_;
  bool due_ = true;
  Clock::TimePoint lastCheck_{};
};

// Starts the thread at the end of start-up; it runs until the process ends.
void StartViolationThread();

}  // namespace ostrel::server
