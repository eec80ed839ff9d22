// The one way the console runs work beside its user interface. A Worker
// starts each job on a thread of its own and hands the job's result, by
// value, to the user-interface thread through the poster it was given. It
// joins every thread it starts, reports a thread that cannot start as the
// job's failure, and ends a job's wait on the network by shutting its socket
// down (CancelToken), so that closing the console never waits on a peer.
// A thread that hands over a value where only the latest counts (the link's
// look) posts it through a LatestValue.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/socket.h"

namespace ostrel {

// Runs a function on the user-interface thread, later (a queued call).
using UiPoster = std::function<void(std::function<void()>)>;

// A value handed from other threads to the user-interface thread where only
// the latest one matters: put() says whether a hand-over must be posted (none
// is on its way yet); the receiving thread takes the latest.
template <typename T>
class LatestValue {
 public:
  bool put(const T& value) {
    std::lock_guard<std::mutex> guard(lock_);
    value_ = value;
    bool post = !posted_;
    posted_ = true;
    return post;
  }
  T take() {
    std::lock_guard<std::mutex> guard(lock_);
    posted_ = false;
    return value_;
  }

 private:
  std::mutex lock_;
  T value_{};
  bool posted_ = false;
};

// Lets the owner of a job end its exchange from another thread: the socket
// the job holds is shut down, which wakes a blocked connect, read or send.
class CancelToken {
 public:
  // The socket the job now waits on, from the moment it exists (so that a
  // connect in progress is cut too); false when cancelled already.
  bool attach(const Socket& s);
  // Before the socket is closed, so that its number is never shut down
  // after another socket has taken it.
  void detach();
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  // Whether a socket is attached now (tests wait for it).
  bool attached() const;

 private:
  mutable std::mutex lock_;
  int fd_ = -1;
  std::atomic<bool> cancelled_{false};
};

class Worker {
 public:
  // Starts a thread running the function; tests make it throw
  // std::system_error, as std::thread does when no thread can be had.
  using StartThread = std::function<std::thread(std::function<void()>)>;

  explicit Worker(UiPoster post, StartThread start = {});
  ~Worker() { Stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // User-interface thread. Runs `work` on a thread of its own; `done` runs
  // later on the user-interface thread with its result. When no thread can
  // be started `done` gets `failedStart`, posted all the same (never called
  // in place, so a caller sees one order of events), and Run returns false.
  // After Stop nothing runs and no `done` is called.
  template <typename R>
  bool Run(std::function<R(CancelToken&)> work, std::function<void(R)> done, R failedStart) {
    auto result = std::make_shared<R>(std::move(failedStart));
    return Start([work = std::move(work), result](CancelToken& cancel) { *result = work(cancel); },
                 [done = std::move(done), result] {
                   if (done) done(std::move(*result));
                 });
  }

  // Cuts every running job's exchange; their `done` still run, with what
  // the jobs made of it.
  void CancelAll();
  // Cuts every running job's exchange and waits for its thread; no `done`
  // runs after it. The destructor stops.
  void Stop();
  // Jobs whose thread has not finished yet (user-interface thread).
  std::size_t Running() const;

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<CancelToken> cancel = std::make_shared<CancelToken>();
    std::atomic<bool> finished{false};
  };
  bool Start(std::function<void(CancelToken&)> job, std::function<void()> deliver);
  void Post(std::weak_ptr<bool> alive, std::function<void()> deliver);
  void ReapFinished();

  UiPoster post_;
  StartThread start_;
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::list<Job> jobs_;  // user-interface thread; a job's thread sets only its `finished`
};

}  // namespace ostrel
