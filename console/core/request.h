// What the console's requests to the server share: where they connect, how
// long they wait, the boxes they ask the user-interface thread to show, the
// one exchange they all run (ServerExchange), and BackgroundRequest, one
// request at a time on a Worker (worker.h).
//
// A background request runs its exchange on a thread of its own and hands
// the result, by value, to the user-interface thread through the poster it
// was given; there the request becomes idle again and the caller's finish
// runs. It finishes in every outcome, failure included, and refuses a
// second start while one runs. Destroying it cancels a running exchange (its
// socket is shut down, also while it connects) and joins the thread; a
// result still on its way is then dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "console/core/worker.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel {

// The server's request port at its current address, read at connect time.
using RequestEndpointFn = std::function<Endpoint()>;
struct RequestOptions {
  int connectTimeoutMs = 5'000;
  // The longest silence between two pieces of a reply.
  int ioTimeoutMs = 30'000;
};

// A message box a request asks for: its text, with or without the
// information icon, captioned with the product name.
struct RequestMessage {
  std::string text;
  bool icon = true;
  bool operator==(const RequestMessage&) const = default;
};

inline constexpr char kSocketInitFailed[] = "Socket Error. Unable to initialize.";
inline constexpr char kSocketConnectFailed[] = "Socket Error. Unable to Connect.";
inline constexpr char kServerNotResponding[] = "Ostrel server is not responding.";
inline constexpr char kCloseSocketFailed[] = "Error in close socket.";

// Connects to the server for one request, with the connect time-out and the
// reply's idle time-out set; on failure the box to show: socket creation or
// connect (also when no server is known yet: 0.0.0.0 would reach this
// machine on Linux).
// The connection stays known to the cancel token until it goes.
struct ServerConnection {
  Socket socket;
  std::vector<RequestMessage> messages;  // empty on success
  int error = 0;                         // the failure's errno
  CancelToken* cancel = nullptr;

  ServerConnection() = default;
  ServerConnection(ServerConnection&& o) noexcept
      : socket(std::move(o.socket)),
        messages(std::move(o.messages)),
        error(o.error),
        cancel(std::exchange(o.cancel, nullptr)) {}
  ServerConnection& operator=(ServerConnection&&) = delete;
  ~ServerConnection() {
    if (cancel) cancel->detach();
  }
  // Closes the socket now, known to the cancel token no more first; the
  // close's own result, for a request that tells a failed close apart.
  int Close();
};
ServerConnection ConnectToServer(Endpoint server, const RequestOptions& options, CancelToken* cancel = nullptr);
// The connect alone, known to the cancel token from the socket's creation
// on, so that cancelling cuts the connect too; an invalid socket with errno
// set on failure (ECANCELED when cancelled before it began).
ServerConnection ConnectWatched(Endpoint server, int connectTimeoutMs, CancelToken* cancel);

// What a whole reply may take: a first silence as long as the time-out (the
// server may work before it answers), then its bytes at a minimum rate, so a
// server that trickles cannot hold a request, and the window waiting on it,
// for ever.
TransferBudget ReplyTimeBudget(const RequestOptions& options);

// Reads exactly n bytes of the reply into buf; false when it cannot.
using ReadExactFn = std::function<bool(void* buf, std::size_t n)>;

// One request to the server on the calling thread, the one way the console
// asks it anything: connect with the connect time-out, then send the
// request whole and read the reply within one budget (ReplyTimeBudget). The cancel
// token, when given, cuts it short at any point, the connect included, from
// any thread. Each step that fails leaves its errno in Error().
class ServerExchange {
 public:
  // Connects; when it cannot, Connected() is false and TakeMessages() holds
  // the box (also when no server is known yet: 0.0.0.0 would reach this
  // machine on Linux, and the error is then EDESTADDRREQ).
  ServerExchange(Endpoint server, const RequestOptions& options, CancelToken* cancel = nullptr);
  // Over a connection made elsewhere (a test's peer, a fuzzer's bytes).
  ServerExchange(Socket connected, const RequestOptions& options);
  ServerExchange(const ServerExchange&) = delete;
  ServerExchange& operator=(const ServerExchange&) = delete;

  bool Connected() const { return static_cast<bool>(c_.socket); }
  std::vector<RequestMessage> TakeMessages() { return std::move(c_.messages); }
  // The errno of the step that failed last; ECONNRESET for a reply that
  // ended early.
  int Error() const { return error_; }

  bool Send(ByteView request);
  // Exactly n bytes of the reply.
  bool Read(void* buf, std::size_t n);
  ReadExactFn Reader() {
    return [this](void* buf, std::size_t n) { return Read(buf, n); };
  }
  // Closes now; the close's own result, for a request that tells a failed
  // close apart.
  int Close() { return c_.Close(); }

 private:
  ServerConnection c_;
  TransferBudget budget_;
  int error_ = 0;
};

// A failed result of a request's type, with its one box.
template <typename Result>
Result FailedResult(const char* text, bool icon) {
  Result result;
  result.messages.push_back({text, icon});
  return result;
}

// A whole exchange whose reply `readReply` reads (Result readReply(const
// ReadExactFn&)). A failed connect gives its box; a failed send is "not
// responding", with the box's icon as the request has it.
template <typename Result, typename Reader>
Result RunExchange(Endpoint server, const std::vector<std::uint8_t>& request, const RequestOptions& options,
                   CancelToken* cancel, bool sendFailureIcon, Reader readReply) {
  ServerExchange exchange(server, options, cancel);
  if (!exchange.Connected()) {
    Result result;
    result.messages = exchange.TakeMessages();
    return result;
  }
  if (!exchange.Send(request)) return FailedResult<Result>(kServerNotResponding, sendFailureIcon);
  return readReply(exchange.Reader());
}

template <typename Result>
class BackgroundRequest {
 public:
  using Work = std::function<Result(CancelToken&)>;
  using Finish = std::function<void(Result)>;

  explicit BackgroundRequest(UiPoster post) : worker_(std::move(post)) {}
  ~BackgroundRequest() { stop(); }
  BackgroundRequest(const BackgroundRequest&) = delete;
  BackgroundRequest& operator=(const BackgroundRequest&) = delete;

  // User-interface thread. False while a request runs; otherwise busy until
  // `finish` has run there with the result. A thread that cannot start
  // finishes with a default Result, which must mean failure.
  bool start(Work work, Finish finish) {
    if (busy_) return false;
    busy_ = true;
    worker_.Run<Result>(
        std::move(work),
        [this, finish = std::move(finish)](Result result) {
          busy_ = false;
          if (finish) finish(std::move(result));
        },
        Result{});
    return true;
  }

  bool busy() const { return busy_; }

  // Cuts a running exchange short; it still finishes, with its failure.
  void cancel() { worker_.CancelAll(); }

  // Cancels a running exchange and waits for its thread; nothing finishes
  // after it.
  void stop() { worker_.Stop(); }

 private:
  Worker worker_;
  bool busy_ = false;  // user-interface thread only
};

}  // namespace ostrel
