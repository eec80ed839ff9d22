// Reads, sends and later replies of a request connection; see connection.h.
#include "server/connection.h"

#include <cerrno>

#include "protocol/bytes.h"
#include "server/error.h"

namespace ostrel::server {

bool Connection::read(void* buf, std::size_t n) const {
  // A failed read leaves its error for the record: 0 when the peer closed first.
  long got = ReceiveData(sock, buf, n, budget);
  if (got == static_cast<long>(n)) return true;
  errno = got < 0 ? static_cast<int>(-got) : 0;
  return false;
}

bool Connection::readU16(std::uint16_t& v) const {
  std::uint8_t b[2];
  if (!read(b, 2)) return false;
  v = LoadU16(b);
  return true;
}

bool Connection::readU32(std::uint32_t& v) const {
  std::uint8_t b[4];
  if (!read(b, 4)) return false;
  v = LoadU32(b);
  return true;
}

bool Connection::sendLater(LaterReply reply) {
  if (admitLater) {
    if (!admitLater(reply)) return false;
    later = std::move(reply);
    return true;
  }
  // No listener to leave it to: sent now, within the request's budget.
  bool sent = send(reply.head.data(), reply.head.size());
  if (sent && reply.shared) sent = send(reply.shared->data() + reply.from, reply.shared->size() - reply.from);
  if (!sent && reply.failed) reply.failed(errno);
  return true;
}

int SendErrorCodeToClient(const Connection& conn, std::uint16_t code, std::uint16_t result) {
  std::uint8_t buf[4];
  StoreU16(buf, code);
  StoreU16(buf + 2, result);
  if (!conn.send(buf, sizeof buf)) {
    REPORT_ERROR(SEV_WARNING, "Unable to send error code to the client", conn.peerText, errno);
    return 0;
  }
  return sizeof buf;
}

}  // namespace ostrel::server
