// Consoles that only listen: one command-port listener on each of a few
// loopback addresses (127.0.0.x), all on the same port, each keeping every
// connection's bytes as they arrived. Used by the relay tests and the relay
// benchmark; no test framework inside.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel::testkit {

class FakeConsoles {
 public:
  explicit FakeConsoles(const std::vector<std::string>& addresses) {
    for (int attempt = 0; attempt < 50 && !listen(addresses); ++attempt) listeners_.clear();
    if (!listeners_.empty()) thread_ = std::thread([this] { run(); });
  }
  ~FakeConsoles() {
    if (thread_.joinable()) {
      wake_.signal();
      thread_.join();
    }
  }
  bool ok() const { return !listeners_.empty(); }
  std::uint16_t port() const { return port_; }

  // The connections that address has received, once there are at least
  // `count` of them or the time is up.
  std::vector<Bytes> received(const std::string& address, std::size_t count, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return got_[address].size() >= count; });
    return got_[address];
  }
  std::size_t total() {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t n = 0;
    for (auto& [address, list] : got_) n += list.size();
    return n;
  }

 private:
  struct Listener {
    std::string address;
    Socket sock;
  };

  // Binds the first address to any port and the others to the same one.
  bool listen(const std::vector<std::string>& addresses) {
    port_ = 0;
    for (const std::string& address : addresses) {
      Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = *ParseDotted(address);
      sa.sin_port = htons(port_);
      if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s.fd(), 64) != 0) return false;
      if (port_ == 0) port_ = LocalPort(s);
      listeners_.push_back({address, std::move(s)});
    }
    return true;
  }

  void run() {
    std::vector<pollfd> fds;
    for (auto& l : listeners_) fds.push_back({l.sock.fd(), POLLIN, 0});
    fds.push_back({wake_.fd(), POLLIN, 0});
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds.back().revents & POLLIN) return;
      for (std::size_t i = 0; i < listeners_.size(); ++i)
        if (fds[i].revents & POLLIN) take(listeners_[i]);
    }
  }

  void take(Listener& l) {
    Socket c(::accept4(l.sock.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c) return;
    Bytes bytes;
    std::uint8_t piece[65536];
    for (;;) {
      pollfd p{c.fd(), POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) break;
      ssize_t n = ::recv(c.fd(), piece, sizeof piece, 0);
      if (n <= 0) break;
      bytes.insert(bytes.end(), piece, piece + n);
    }
    std::lock_guard<std::mutex> guard(lock_);
    got_[l.address].push_back(std::move(bytes));
    changed_.notify_all();
  }

  std::vector<Listener> listeners_;
  std::uint16_t port_ = 0;
  WakeFd wake_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Bytes>> got_;
};

}  // namespace ostrel::testkit
