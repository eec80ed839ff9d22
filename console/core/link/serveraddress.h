// ServerAddress: the server the console follows, readable from any thread.
// Only the link thread writes it; every request sender connects to its
// address and the request port without looking at the connected flag, and
// the command port can be told when it changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/socket.h"

namespace ostrel {

class ServerAddress {
 public:
  // Network byte order; 0.0.0.0 until a server has been heard.
  std::uint32_t addr() const { return addr_.load(std::memory_order_acquire); }
  bool connected() const { return connected_.load(std::memory_order_acquire); }
  // Where requests go: the server's address and the request port.
  Endpoint requestEndpoint() const;

  void set(std::uint32_t addr, bool connected);

  // One descriptor to signal whenever the address changes (none: no more);
  // the command port closes what the server before sent.
  void WatchChanges(const WakeFd* wake) const;

 private:
  std::atomic<std::uint32_t> addr_{0};
  std::atomic<bool> connected_{false};
  mutable std::mutex watchLock_;
  mutable const WakeFd* watcher_ = nullptr;
};

}  // namespace ostrel
