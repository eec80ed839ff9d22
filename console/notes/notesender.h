// Sends a note message to the server off the user-interface thread. Each
// send is one connection on a thread of its own (connect and every send
// bounded by a time-out); its outcome is handed back through the poster the
// owner gives, which runs it on the user-interface thread. Failures are
// written to the error log in the words the console has always used.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel {

enum class NoteSendResult { Sent, NoSocket, NoConnection, SendFailed };

// Connects to the server and sends the whole message; logs a failure.
NoteSendResult SendNoteMessage(Endpoint server, ByteView message, int timeoutMs);

class NoteSender {
 public:
  using Done = std::function<void(NoteSendResult)>;
  virtual ~NoteSender() = default;
  // Starts sending; `done` is called later on the user-interface thread.
  virtual void Send(Bytes message, Done done) = 0;
};

class ThreadNoteSender final : public NoteSender {
 public:
  // `server` gives the current server's request endpoint when a send starts;
  // `post` runs a function on the user-interface thread.
  ThreadNoteSender(std::function<Endpoint()> server, std::function<void(std::function<void()>)> post,
                   int timeoutMs = 10'000);
  // Waits for the sends that are under way (each is bounded by its time-outs).
  ~ThreadNoteSender() override;
  void Send(Bytes message, Done done) override;

 private:
  struct Job {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  void ReapFinished();

  std::function<Endpoint()> server_;
  std::function<void(std::function<void()>)> post_;
  int timeoutMs_;
  std::mutex lock_;
  std::list<Job> jobs_;
};

}  // namespace ostrel
