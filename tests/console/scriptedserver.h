// A server on loopback that answers every connection from a script: it
// reads the request's bytes, then sends the scripted reply and closes (or,
// silent, sends nothing and holds the connection until it is stopped).
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <thread>

#include "loopback.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel::testing {

class ScriptedServer {
 public:
  ScriptedServer(std::size_t requestSize, Bytes reply, bool silent = false)
      : requestSize_(requestSize), reply_(std::move(reply)), silent_(silent), listener_(ListenOn("127.0.0.1")) {
    thread_ = std::thread([this] { Run(); });
  }
  // Answers by the request's code: the request is what arrives before a
  // short silence; a code without a reply gets none.
  explicit ScriptedServer(std::map<std::uint16_t, Bytes> byCode)
      : ScriptedServer([byCode = std::move(byCode)](const Bytes& request) -> std::optional<Bytes> {
          auto it = byCode.find(request.size() >= 2 ? LoadU16(request.data()) : 0);
          if (it == byCode.end()) return std::nullopt;
          return it->second;
        }) {}
  // Answers each request (what arrives before a short silence) with what
  // `answer` makes of it; none: no reply.
  using Answer = std::function<std::optional<Bytes>(const Bytes& request)>;
  explicit ScriptedServer(Answer answer)
      : requestSize_(0), answer_(std::move(answer)), silent_(false), listener_(ListenOn("127.0.0.1")) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
  }

  Endpoint endpoint() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
    return {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
  }
  // What the last connection sent.
  Bytes request() const {
    std::lock_guard<std::mutex> guard(lock_);
    return request_;
  }
  int connections() const { return connections_; }
  // Every connection's request, in turn.
  std::vector<Bytes> requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd fds{listener_.fd(), POLLIN, 0};
      if (::poll(&fds, 1, 20) <= 0) continue;
      Socket conn(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn) continue;
      ++connections_;
      Bytes got = requestSize_ ? ReadSized(conn) : ReadUntilQuiet(conn);
      {
        std::lock_guard<std::mutex> guard(lock_);
        request_ = got;
        requests_.push_back(got);
      }
      if (answer_) {
        if (std::optional<Bytes> reply = answer_(got)) SendAll(conn, reply->data(), reply->size());
        conn.shutdownBoth();
        continue;
      }
      if (silent_) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      }
      SendAll(conn, reply_.data(), reply_.size());
      conn.shutdownBoth();
    }
  }

  Bytes ReadSized(const Socket& conn) {
    Bytes got(requestSize_);
    long n = ReceiveData(conn, got.data(), got.size(), 2000);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return got;
  }
  // The first bytes may come late on a loaded machine: the silence that ends
  // a request starts counting only once something has arrived.
  Bytes ReadUntilQuiet(const Socket& conn) {
    Bytes got;
    std::uint8_t buf[4096];
    for (int waited = 0;;) {
      pollfd fds{conn.fd(), POLLIN, 0};
      const int ready = ::poll(&fds, 1, got.empty() ? 20 : 100);
      if (ready == 0 && got.empty() && !stop_ && (waited += 20) < 5'000) continue;
      if (ready <= 0) break;
      ssize_t n = ::recv(conn.fd(), buf, sizeof buf, 0);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  std::size_t requestSize_;
  Answer answer_;
  Bytes reply_;
  bool silent_;
  Socket listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  Bytes request_;
  std::vector<Bytes> requests_;
  std::thread thread_;
};

// Waits up to the time for the condition.
template <typename F>
bool WaitFor(F condition, int timeoutMs = 5'000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// A stand-in for the user-interface thread: what the requests post waits
// here until the test runs it.
class PostedCalls {
 public:
  std::function<void(std::function<void()>)> poster() {
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> guard(lock_);
      calls_.push_back(std::move(f));
    };
  }
  // Runs what was posted, waiting up to the time for the first call.
  bool RunPosted(int timeoutMs = 10'000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
      std::vector<std::function<void()>> calls;
      {
        std::lock_guard<std::mutex> guard(lock_);
        calls.swap(calls_);
      }
      if (!calls.empty()) {
        for (auto& f : calls) f();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<std::function<void()>> calls_;
};

}  // namespace ostrel::testing
