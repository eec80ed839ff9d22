// The life of the server process: the single-instance lock, the start-up
// sequence with its search for another server, the ready flag, the SERVER_UP
// heartbeat and the Exit sequence.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/socket.h"

namespace ostrel::server {

// Set once at the end of start-up, never cleared. Until then console and
// library polls are dropped and most requests wait.
class ReadyFlag {
 public:
  void set();
  bool isSet() const { return set_.load(std::memory_order_acquire); }
  // Waits until the flag is set; false when the stop token fired first.
  bool wait(std::stop_token stop) const;
  // The threads in wait() now.
  int waiting() const;
  void resetForTests();

 private:
  std::atomic<bool> set_{false};
  mutable int waiting_ = 0;
  mutable std::mutex lock_;
  mutable std::condition_variable_any changed_;
};

ReadyFlag& Ready();

// Takes the machine-wide instance lock; false when a server already runs here.
bool AcquireInstanceLock();

// Sends the code as one datagram to the address (host byte order) and port
// from a fresh socket. 0 sent, 1 failed.
int SendBroadcastMessage(std::uint16_t code, std::uint16_t port, std::uint32_t addrHostOrder);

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

}  // namespace ostrel::server
