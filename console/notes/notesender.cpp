// The note send worker.
#include "console/notes/notesender.h"

#include <cerrno>

#include "console/core/errorlog.h"
#include "console/core/request.h"

namespace ostrel {

// Each failure is logged and mapped to its own result; only a complete send returns Sent.
NoteSendResult SendNoteMessage(Endpoint server, ByteView message, int timeoutMs, CancelToken* cancel) {
  // No server known yet: 0.0.0.0 would reach this machine.
  if (server.addr == 0) {
    WriteErrorLog("Socket Error! Unable to Connect Message!", EDESTADDRREQ);
    return NoteSendResult::NoConnection;
  }
  ServerConnection c = ConnectWatched(server, timeoutMs, cancel);
  const Socket& s = c.socket;
  if (!s) {
    // Reads errno at once, before any logging call can change it, and tells a failure to create
    // the socket from a failure to connect.
    int err = errno;
    if (IsSocketCreateError(err)) {
      WriteErrorLog("Socket Error! Unable to Create Socket!", err);
      return NoteSendResult::NoSocket;
    }
    WriteErrorLog("Socket Error! Unable to Connect Message!", err);
    return NoteSendResult::NoConnection;
  }
  // The same timeout given for the connect also bounds each send.
  SetIoTimeouts(s, timeoutMs);
  if (!SendAll(s, message.data(), message.size())) {
    WriteErrorLog("Socket Error! Unable to Send Message!", errno);
    return NoteSendResult::SendFailed;
  }
  // Closes both directions right after the last byte is sent; no answer is read.
  s.shutdownBoth();
  return NoteSendResult::Sent;
}

WorkerNoteSender::WorkerNoteSender(std::function<Endpoint()> server, UiPoster post, int timeoutMs,
                                   Worker::StartThread start)
    : server_(std::move(server)), timeoutMs_(timeoutMs), worker_(std::move(post), std::move(start)) {}

void WorkerNoteSender::Send(Bytes message, Done done) {
  // The endpoint is looked up on the calling thread when Send is called, and the task gets copies
  // of it and of the timeout and owns the moved message.
  Endpoint server = server_();
  int timeoutMs = timeoutMs_;
  bool started = worker_.Run<NoteSendResult>(
      [server, timeoutMs, message = std::move(message)](CancelToken& cancel) {
        return SendNoteMessage(server, message, timeoutMs, &cancel);
      },
      std::move(done), NoteSendResult::NoSocket);
  // A worker that cannot start is logged as a socket creation failure, with EAGAIN as its code.
  if (!started) WriteErrorLog("Socket Error! Unable to Create Socket!", EAGAIN);
}

}  // namespace ostrel
