// Answers to the server's upload polls. The link thread accepts a GETSYSINFO
// or GETSYSSTATE from its server and hands it here; a worker thread opens a
// new connection to the server's request port and uploads, so the link goes
// on reading datagrams meanwhile. Each accepted poll makes one connection.
//
//   GETSYSINFO:  02 10, then the machine report as built (its own u16 block
//                count first, no further length)
//   GETSYSSTATE: 03 10 04 10 (SYS_CLIENT_RUNNING)
//
// Nothing is read back; a failed upload is not repeated (the server asks again).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel {

// The machine report to upload; the server's address (network byte order)
// picks the reported address of a machine with several. Empty when none
// could be built.
using ReportSource = std::function<Bytes(std::uint32_t serverAddr)>;
// The report of this machine, collected afresh for every upload.
Bytes BuildLocalReport(std::uint32_t serverAddr);

struct UploadOptions {
  std::uint16_t port = 0;  // 0: the server request port of the network settings
  int connectTimeoutMs = 5'000;
  int sendTimeoutMs = 20'000;
};

// One upload, on the calling thread. False after a failure, which has
// written one error-log line.
// `onConnected` learns the connection while it is open (and an invalid socket
// when it is over), so that a stop can end it.
bool AnswerServerPoll(std::uint16_t code, Endpoint server, const ReportSource& report, const UploadOptions& options,
                      const std::function<void(const Socket&)>& onConnected = {});

class PollAnswerer {
 public:
  // Polls that wait behind a slow upload; more are dropped with a log line.
  static constexpr std::size_t kMaxPending = 8;

  explicit PollAnswerer(ReportSource report = BuildLocalReport, UploadOptions options = {});
  ~PollAnswerer() { stop(); }
  PollAnswerer(const PollAnswerer&) = delete;
  PollAnswerer& operator=(const PollAnswerer&) = delete;

  // Queues one upload to the server (network byte order).
  void answer(std::uint16_t code, std::uint32_t serverAddr);
  // Ends the upload under way and joins the worker; queued ones are dropped.
  void stop();

 private:
  struct Job {
    std::uint16_t code;
    std::uint32_t server;
  };
  void run(std::stop_token stop);

  ReportSource report_;
  UploadOptions options_;
  std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  int activeFd_ = -1;
  std::jthread worker_;
};

}  // namespace ostrel
