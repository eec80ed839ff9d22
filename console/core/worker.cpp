// The worker threads and their cancel tokens.
#include "console/core/worker.h"

#include <sys/socket.h>

#include <system_error>

namespace ostrel {

// Runs under the same lock as cancel, so either cancel sees this socket and shuts it, or
// cancelled_ is already set and attach refuses.
bool CancelToken::attach(const Socket& s) {
  std::lock_guard<std::mutex> guard(lock_);
  if (cancelled_) return false;
  fd_ = s.fd();
  return true;
}

void CancelToken::detach() {
  std::lock_guard<std::mutex> guard(lock_);
  fd_ = -1;
}

// cancelled_ is set first so any later attach fails. shutdown wakes the blocked call but leaves
// closing the socket to the job.
void CancelToken::cancel() {
  std::lock_guard<std::mutex> guard(lock_);
  cancelled_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool CancelToken::attached() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fd_ >= 0;
}

Worker::Worker(UiPoster post, StartThread start) : post_(std::move(post)), start_(std::move(start)) {
  // With no starter given, a plain std::thread is used; its constructor throws std::system_error
  // when no thread can be had.
  if (!start_) start_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

// The weak token is taken on the user-interface thread, where Stop drops
// the strong one, and checked there when the delivery runs.
void Worker::Post(std::weak_ptr<bool> alive, std::function<void()> deliver) {
  // The check runs on the user-interface thread when the call is dequeued. Once Stop has reset
  // alive_, queued deliveries do nothing.
  post_([alive = std::move(alive), deliver = std::move(deliver)] {
    if (!alive.expired()) deliver();
  });
}

bool Worker::Start(std::function<void(CancelToken&)> job, std::function<void()> deliver) {
  if (stopped_) return false;
  ReapFinished();
  // A std::list keeps slot at one address while other jobs are added or erased, which is why the
  // thread may hold &slot.
  Job& slot = jobs_.emplace_back();
  std::weak_ptr<bool> alive = alive_;
  try {
    slot.thread = start_([this, &slot, alive, job = std::move(job), deliver]() mutable {
      job(*slot.cancel);
      Post(std::move(alive), std::move(deliver));
      // Set last, after the delivery is posted, so ReapFinished joins only a thread with nothing
      // left but to return.
      slot.finished = true;
    });
    return true;
  } catch (const std::system_error&) {
    // The slot goes, but deliver is still posted, so `done` receives failedStart later and never
    // in place.
    jobs_.pop_back();
    Post(std::move(alive), std::move(deliver));
    return false;
  }
}

void Worker::ReapFinished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->finished) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

void Worker::CancelAll() {
  for (Job& job : jobs_) job.cancel->cancel();
}

void Worker::Stop() {
  stopped_ = true;
  // Dropped before the joins, so deliveries that jobs post while being joined are already void.
  alive_.reset();
  CancelAll();
  for (Job& job : jobs_)
    if (job.thread.joinable()) job.thread.join();
  jobs_.clear();
}

std::size_t Worker::Running() const {
  std::size_t running = 0;
  for (const Job& job : jobs_) running += job.finished ? 0 : 1;
  return running;
}

}  // namespace ostrel
