// Request dispatcher: the table of request codes and the serving of one request.
#include "server/reqserv.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/database.h"
#include "server/error.h"
#include "server/msgprcs.h"
#include "server/query.h"
#include "server/ready.h"
#include "server/swinfo.h"
#include "server/syslist.h"
#include "server/usrinfo.h"

namespace ostrel::server {

namespace {

void ServeVersion(Connection& conn) {
  std::uint8_t reply[2];
  StoreU16(reply, SERVER_VERSION);
  if (!conn.send(reply, sizeof reply)) {
    REPORT_ERROR(SEV_WARNING, "Unable to send version", conn.peerText, errno);
    return;
  }
  PeerLogPrintf(Log::Server, conn.peerText, "Sent server version to: %s\n", conn.peerText.c_str());
}

// Each request is read and answered by the module that owns its store; the
// version is the dispatcher's own.
constexpr std::array kRoutes{
    RequestRoute{MESSAGE, "MESSAGE request; Client = %s\n", true, &HandleMessageRequest},
    RequestRoute{QUERY_REQUEST, "QUERY_REQUEST request; Client = %s\n", true, &ServeQuery},
    RequestRoute{GETSYSINFO, "GETSYSINFO request; Client = %s\n", false, &HandleReportUpload},
    RequestRoute{GETSYSSTATE, "GETSYSSTATE request; Client = %s\n", false, &HandleStateReport},
    RequestRoute{GETVERSION, "GETVERSION request; Client = %s\n", true, &ServeVersion, true},
    RequestRoute{MACHINE_STATUS, "MACHINE_STATUS request; Client = %s\n", true, &HandleMachineStatus},
    RequestRoute{MACHINE_INFO, "MACHINE_INFO request; Client = %s\n", true, &HandleMachineInfo},
    RequestRoute{API_MESSAGE, "API_MESSAGE request; Client = %s\n", true, &HandleApiMessageRequest},
    RequestRoute{GET_SOFTWARE_INFO, "GET_SOFTWARE_INFO request; Client = %s\n", true, &ServeGetSoftwareInfo},
    RequestRoute{SET_SOFTWARE_INFO, "SET_SOFTWARE_INFO request; Client = %s\n", true, &ServeSetSoftwareInfo},
    RequestRoute{AUTHENTICATE, "AUTHENTICATE request; Client = %s\n", true, &ServeAuthenticate},
    // Codes the server accepts and closes at once, reading and logging nothing.
    RequestRoute{COPY_EXECUTE_APP, nullptr, false, nullptr},
    RequestRoute{COPY_EXECUTE_APP_ACK, nullptr, false, nullptr},
    RequestRoute{RESERVED_REQUEST_2003, nullptr, false, nullptr},
    RequestRoute{RESERVED_REQUEST_2010, nullptr, false, nullptr},
    RequestRoute{RESERVED_REQUEST_2011, nullptr, false, nullptr},
};

}  // namespace

const RequestRoute* FindRoute(std::uint16_t code) {
  auto it = std::find_if(kRoutes.begin(), kRoutes.end(), [code](const RequestRoute& r) { return r.code == code; });
  return it == kRoutes.end() ? nullptr : &*it;
}

bool ServedAtOnce(std::uint16_t code) {
  const RequestRoute* route = FindRoute(code);
  return !route || !route->handler || (route->answeredByListener && Ready().isSet());
}

void PerformActionOnRequest(Connection& conn, std::uint16_t code) {
  if (const RequestRoute* route = FindRoute(code); !route) {
    REPORT_ERROR(SEV_WARNING, "Invalid request", conn.peerText, errno);
  } else if (route->handler) {
    PeerLogPrintf(Log::Client, conn.peerText, route->clientLogLine, conn.peerText.c_str());
    if (!route->waitsForReady || Ready().wait(conn.cut)) route->handler(conn);
  }
  // Shut down here, unless a reply is still to go; the descriptor itself
  // closes with the connection record.
  if (!conn.later) conn.sock.shutdownBoth();
}

}  // namespace ostrel::server
