// Sends a note message to the server off the user-interface thread. Each
// send is one connection, a job of the sender's Worker (connect and every
// send bounded by a time-out); its outcome is handed back through the
// poster the owner gives, which runs it on the user-interface thread.
// Failures are written to the error log in the words the console has always
// used. Closing the sender cuts the sends under way and waits for nothing
// else: their notes stay saved and unsent, as after a failed send.
#pragma once

#include <functional>

#include "console/core/worker.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel {

enum class NoteSendResult { Sent, NoSocket, NoConnection, SendFailed };

// Connects to the server and sends the whole message; logs a failure. A
// cancel token, when given, cuts the connect or the send short.
NoteSendResult SendNoteMessage(Endpoint server, ByteView message, int timeoutMs, CancelToken* cancel = nullptr);

class NoteSender {
 public:
  using Done = std::function<void(NoteSendResult)>;
  virtual ~NoteSender() = default;
  // Starts sending; `done` is called later on the user-interface thread.
  virtual void Send(Bytes message, Done done) = 0;
};

class WorkerNoteSender final : public NoteSender {
 public:
  // `server` gives the current server's request endpoint when a send starts;
  // `post` runs a function on the user-interface thread; `start` is the
  // worker's thread start (tests make it fail).
  WorkerNoteSender(std::function<Endpoint()> server, UiPoster post, int timeoutMs = 10'000,
                   Worker::StartThread start = {});
  // Cuts the sends under way and joins them; their `done` is not called.
  ~WorkerNoteSender() override = default;
  void Send(Bytes message, Done done) override;

 private:
  std::function<Endpoint()> server_;
  int timeoutMs_;
  Worker worker_;
};

}  // namespace ostrel
