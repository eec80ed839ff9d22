// The note send worker.
#include "console/notes/notesender.h"

#include <cerrno>

#include "console/core/errorlog.h"

namespace ostrel {

NoteSendResult SendNoteMessage(Endpoint server, ByteView message, int timeoutMs) {
  // No server known yet: 0.0.0.0 would reach this machine.
  if (server.addr == 0) {
    WriteErrorLog("Socket Error! Unable to Connect Message!", EDESTADDRREQ);
    return NoteSendResult::NoConnection;
  }
  Socket s = ConnectTcp(server, timeoutMs);
  if (!s) {
    int err = errno;
    if (IsSocketCreateError(err)) {
      WriteErrorLog("Socket Error! Unable to Create Socket!", err);
      return NoteSendResult::NoSocket;
    }
    WriteErrorLog("Socket Error! Unable to Connect Message!", err);
    return NoteSendResult::NoConnection;
  }
  SetIoTimeouts(s, timeoutMs);
  if (!SendAll(s, message.data(), message.size())) {
    WriteErrorLog("Socket Error! Unable to Send Message!", errno);
    return NoteSendResult::SendFailed;
  }
  s.shutdownBoth();
  return NoteSendResult::Sent;
}

ThreadNoteSender::ThreadNoteSender(std::function<Endpoint()> server, std::function<void(std::function<void()>)> post,
                                   int timeoutMs)
    : server_(std::move(server)), post_(std::move(post)), timeoutMs_(timeoutMs) {}

ThreadNoteSender::~ThreadNoteSender() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Job& job : jobs_) job.thread.join();
}

void ThreadNoteSender::ReapFinished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->finished) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

void ThreadNoteSender::Send(Bytes message, Done done) {
  std::lock_guard<std::mutex> guard(lock_);
  ReapFinished();
  Job& job = jobs_.emplace_back();
  Endpoint server = server_();
  job.thread = std::thread([this, &job, server, message = std::move(message), done = std::move(done)] {
    NoteSendResult result = SendNoteMessage(server, message, timeoutMs_);
    post_([done, result] { done(result); });
    job.finished = true;
  });
}

}  // namespace ostrel
