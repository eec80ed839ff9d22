// The request dispatcher: the table that says how each request code is
// served, by which module, and whether it waits for the server to be ready.
#pragma once

#include <cstdint>

#include "server/connection.h"
#include "server/requestlistener.h"

namespace ostrel::server {

using RequestHandler = void (*)(Connection& conn);

struct RequestRoute {
  std::uint16_t code;
  const char* clientLogLine;  // with one %s for the peer; null: nothing logged
  bool waitsForReady;
  RequestHandler handler;  // null: closed at once, nothing read or answered
  // Needs nothing more from the peer and no store: once the server is ready
  // the listener answers it itself, so it never waits for a request slot.
  bool answeredByListener = false;
};

// The route of a code; null for a code the server does not know.
const RequestRoute* FindRoute(std::uint16_t code);
// Serves one connection whose request code has been read, and shuts it down
// unless its later reply is still to go.
void PerformActionOnRequest(Connection& conn, std::uint16_t code);
// What takes neither a wait nor a store: an unknown code, a code closed at
// once, and a version asked of a ready server.
bool ServedAtOnce(std::uint16_t code);

// The server's requests, as the listener serves them.
inline constexpr RequestDispatch kServerRequests{&ServedAtOnce, &PerformActionOnRequest};

}  // namespace ostrel::server
