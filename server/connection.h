// One accepted request connection as the modules that serve requests see
// it: reads of exact sizes and sends within the request's budget, the reply
// left to the listener to send later, and the ResultReply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/hostname.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel::server {

// A reply too long to hold a request slot while its peer reads it (the
// licence table, which a slow reader may take minutes over): a few bytes of
// its own, then bytes that any number of replies may share. The listener
// sends it as the peer takes it, after the request's thread has gone on.
struct LaterReply {
  Bytes head;
  std::shared_ptr<const Bytes> shared;
  std::size_t from = 0;  // the first byte of `shared` that is sent
  // Writes the record of a send that failed, with its errno.
  std::function<void(int error)> failed;
  std::uint64_t size() const { return head.size() + (shared ? shared->size() - from : 0); }
};

// Asked by a connection whether its later reply may go, by the listener that
// accepted it and sends the reply as the peer takes it: false when replies in
// flight already hold all the memory they may have.
using AdmitLaterReply = std::function<bool(const LaterReply&)>;

// One accepted connection: the listener holds it while its code arrives and
// while its later reply goes out, and one listener thread serves its request.
struct Connection {
  Socket sock;
  std::uint32_t peer = 0;  // network byte order
  std::string peerText;    // dotted
  std::stop_token stop;    // the server stops
  // The server stops, or the listener cut this connection for a newcomer
  // from an address that holds less: a wait for the peer's sake (for the
  // server to be ready, for room for what the peer sends) ends with it.
  // What the peer sent whole goes on with `stop` alone.
  std::stop_token cut;
  Resolver* resolver = nullptr;
  // How long the peer may still keep this request waiting; every read and
  // send spends it, so a request lasts no longer than what it carries needs.
  mutable TransferBudget budget;

  // Reads exactly n bytes; false on a short read, a close or a time-out.
  bool read(void* buf, std::size_t n) const;
  bool readU16(std::uint16_t& v) const;
  bool readU32(std::uint32_t& v) const;
  bool send(const void* buf, std::size_t n) const { return SendAll(sock, buf, n, budget); }
  // Leaves the reply to the listener (or, on a connection of no listener,
  // sends it now). False when replies in flight already hold all the memory
  // they may have: nothing is sent then, and the caller answers otherwise.
  bool sendLater(LaterReply reply);

  AdmitLaterReply admitLater;       // none: no listener to leave a later reply to
  std::optional<LaterReply> later;  // taken by sendLater, sent once the handler returns
};

// The ResultReply [code][result]: 4 bytes sent, or 0 after a failed send.
int SendErrorCodeToClient(const Connection& conn, std::uint16_t code, std::uint16_t result);

}  // namespace ostrel::server
