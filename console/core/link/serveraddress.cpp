// Where the console's requests go, and who hears when the server changes.
#include "console/core/link/serveraddress.h"

#include "platform/netsettings.h"

namespace ostrel {

Endpoint ServerAddress::requestEndpoint() const { return {addr(), Net().serverRequestPort}; }

void ServerAddress::set(std::uint32_t addr, bool connected) {
  const std::uint32_t before = addr_.exchange(addr, std::memory_order_acq_rel);
  connected_.store(connected, std::memory_order_release);
  if (before == addr) return;
  std::lock_guard<std::mutex> guard(watchLock_);
  if (watcher_) watcher_->signal();
}

void ServerAddress::WatchChanges(const WakeFd* wake) const {
  std::lock_guard<std::mutex> guard(watchLock_);
  watcher_ = wake;
}

}  // namespace ostrel
