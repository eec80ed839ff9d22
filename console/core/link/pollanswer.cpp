// Uploads in answer to the server's polls.
#include "console/core/link/pollanswer.h"

#include <sys/socket.h>

#include <cerrno>

#include "console/core/errorlog.h"
#include "console/core/localmachine.h"
#include "platform/netsettings.h"
#include "protocol/codes.h"

namespace ostrel {

Bytes BuildLocalReport(std::uint32_t serverAddr) {
  LocalMachineInfo info({.root = "/", .serverAddress = serverAddr});
  info.BuildReport([](const std::string& line) { WriteErrorLog(line, 0); });
  return info.GetReport();
}

bool AnswerServerPoll(std::uint16_t code, Endpoint server, const ReportSource& report, const UploadOptions& options,
                      const std::function<void(const Socket&)>& onConnected) {
  // The port is chosen in this order: the endpoint's own, then options.port, then the settings'
  // request port. The worker always passes port 0, so with options.port 0 the settings decide.
  if (server.port == 0) server.port = options.port ? options.port : Net().serverRequestPort;
  Socket s = ConnectTcp(server, options.connectTimeoutMs);
  if (!s) {
    WriteErrorLog("Socket Error! Unable to Connect!", errno);
    return false;
  }
  SetIoTimeouts(s, options.sendTimeoutMs);
  // Publishing the socket lets stop() shut it down while SendAll is blocked, ending the upload
  // before its send time-out.
  if (onConnected) onConnected(s);
  ByteWriter w;
  w.u16(code);
  // GETSYSINFO sends the code followed by the report bytes with no length. An empty report
  // therefore sends only the two code bytes.
  if (code == GETSYSINFO) {
    Bytes body = report(server.addr);
    w.raw(body);
  } else {
    w.u16(SYS_CLIENT_RUNNING);
  }
  bool sent = SendAll(s, w.bytes().data(), w.size());
  // The connection is shut down whether or not the send succeeded; nothing is read back.
  s.shutdownBoth();
  // An invalid socket is passed so that stop() no longer aims at this connection's descriptor.
  if (onConnected) onConnected(Socket());
  return sent;
}

PollAnswerer::PollAnswerer(ReportSource report, UploadOptions options)
    : report_(std::move(report)), options_(options), worker_([this](std::stop_token st) { run(st); }) {}

void PollAnswerer::answer(std::uint16_t code, std::uint32_t serverAddr) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // At most 8 polls wait; a ninth that arrives behind a slow upload is dropped with a log line,
    // not queued.
    if (jobs_.size() >= kMaxPending) {
      WriteErrorLog("Too many polls waiting! Poll dropped!", 0);
      return;
    }
    jobs_.push_back({code, serverAddr});
  }
  wake_.notify_one();
}

void PollAnswerer::stop() {
  if (!worker_.joinable()) return;
  worker_.request_stop();
  {
    // An upload under way ends at once rather than at its time-out.
    std::lock_guard<std::mutex> guard(lock_);
    // Held under lock_ so the descriptor cannot be swapped by onConnected between the check and
    // the shutdown.
    if (activeFd_ >= 0) ::shutdown(activeFd_, SHUT_RDWR);
  }
  worker_.join();
}

void PollAnswerer::run(std::stop_token stop) {
  for (;;) {
    Job job{};
    {
      std::unique_lock<std::mutex> guard(lock_);
      // The lock is released before the upload below, so answer() can queue and stop() can reach
      // activeFd_ meanwhile.
      if (!wake_.wait(guard, stop, [this] { return !jobs_.empty(); })) return;
      job = jobs_.front();
      jobs_.pop_front();
    }
    AnswerServerPoll(job.code, {job.server, 0}, report_, options_, [this](const Socket& s) {
      std::lock_guard<std::mutex> guard(lock_);
      activeFd_ = s.fd();
    });
  }
}

}  // namespace ostrel
