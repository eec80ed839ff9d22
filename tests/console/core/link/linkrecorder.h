// A LinkEvents that keeps what the link hands over, for tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "console/core/link/linkevents.h"

namespace ostrel::testing {

class LinkRecorder : public LinkEvents {
 public:
  void TrayLookChanged(const TrayLook& look) override { add([&] { looks.push_back(look); }); }
  void ForgetLogin() override { add([&] { ++forgotten; }); }
  // A note is kept as it comes, unless the test holds its ticket to answer.
  void NoteReceived(ForwardedNote n, NoteTicket t) override {
    add([&] {
      notes.push_back(std::move(n));
      if (holdTickets) tickets.push_back(std::move(t));
      else t.Kept();
    });
  }
  // A report is kept as it comes, unless the test holds its ticket to answer.
  void NoteReceipt(Bytes b, NoteTicket t) override {
    add([&] {
      receipts.push_back(std::move(b));
      if (holdTickets) tickets.push_back(std::move(t));
      else t.Kept();
    });
  }
  void RemoteInstallJob(Bytes b, std::uint32_t from) override {
    add([&] {
      jobs.push_back(std::move(b));
      jobSenders.push_back(from);
    });
  }
  void StartBackup() override { add([&] { ++backups; }); }

  // Waits until the condition (read under the lock) holds; false at the time-out.
  bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), done);
  }
  // Everything handed over so far, as one count (not inside waitFor).
  std::size_t total() {
    std::lock_guard<std::mutex> guard(lock_);
    return looks.size() + forgotten + notes.size() + receipts.size() + jobs.size() + backups;
  }
  template <typename F>
  auto read(F f) {
    std::lock_guard<std::mutex> guard(lock_);
    return f();
  }

  std::vector<TrayLook> looks;
  int forgotten = 0;
  bool holdTickets = false;
  std::vector<ForwardedNote> notes;
  std::vector<NoteTicket> tickets;
  std::vector<Bytes> receipts, jobs;
  std::vector<std::uint32_t> jobSenders;
  int backups = 0;

 private:
  void add(const std::function<void()>& f) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      f();
    }
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
};

}  // namespace ostrel::testing
