// The query service: reads the query record, lists the machine files, calls
// the query library under the machine-database mutex and answers.
#include "server/query.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "ostrelquery.h"
#include "platform/machinedir.h"
#include "platform/storemutex.h"
#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/config.h"
#include "server/database.h"
#include "server/error.h"
#include "server/frontend.h"

namespace ostrel::server {
namespace {

// The largest record a console builds; a longer announcement is refused
// before anything is allocated for it.
constexpr std::uint32_t kMaxQueryRecord = 0xFFFF;
// The largest result the reply's 16-bit length field can carry; FitQueryResult cuts anything
// longer.
constexpr std::size_t kMaxQueryResult = 0xFFFF;

// Reads the body: a u32 length, then that many bytes. Returns none when either read fails or the
// length exceeds kMaxQueryRecord; the length is checked before the buffer is sized.
std::optional<Bytes> ReadQueryRecord(const Connection& conn) {
  std::uint32_t length = 0;
  if (!conn.readU32(length)) {
    REPORT_ERROR(SEV_WARNING, "Unable to read query buffer length", conn.peerText, errno);
    return std::nullopt;
  }
  if (length > kMaxQueryRecord) {
    REPORT_ERROR(SEV_WARNING, "Query record too long", conn.peerText, EMSGSIZE);
    return std::nullopt;
  }
  Bytes record(length);
  if (!conn.read(record.data(), record.size())) {
    REPORT_ERROR(SEV_WARNING, "Unable to read query record", conn.peerText, errno);
    return std::nullopt;
  }
  return record;
}

// The library's answer, copied; none when it found no answer.
std::optional<std::string> AskLibrary(const Bytes& record, const std::string& list) {
  // The lock is held across the library call and until the answer is copied and handed back to the
  // library's own free.
  StoreLock lock(Store::SysInfo);
  char* result = OstrelQueryMachineInfo(record.data(), record.size(), list.c_str());
  if (!result) return std::nullopt;
  std::string text = result;
  OstrelQueryFreeResult(result);
  return text;
}

// The three pieces of the reply leave in one segment: a reply split across
// small writes would wait for the console's delayed acknowledgement.
void Cork(const Connection& conn, int on) { ::setsockopt(conn.sock.fd(), IPPROTO_TCP, TCP_CORK, &on, sizeof on); }

bool SendPiece(const Connection& conn, const void* data, std::size_t n, const char* failure) {
  if (conn.send(data, n)) return true;
  REPORT_ERROR(SEV_WARNING, failure, conn.peerText, errno);
  return false;
}

// Sends the code, the 16-bit length and the names. The cast to 16 bits holds the whole length only
// because FitQueryResult has already kept the result within 65535 bytes. The pieces go in order,
// and the first failed piece stops the rest. Corking is undone whether the sends succeed or fail.
void SendQueryResult(const Connection& conn, const std::string& result) {
  std::uint8_t code[2], length[2];
  StoreU16(code, QUERY_RESULT);
  StoreU16(length, static_cast<std::uint16_t>(result.size()));
  Cork(conn, 1);
  bool sent = SendPiece(conn, code, 2, "Unable to send query response") &&
              SendPiece(conn, length, 2, "Unable to send query result buffer length") &&
              SendPiece(conn, result.data(), result.size(), "Unable to send query result buffer");
  Cork(conn, 0);
  if (sent) LogPrintf(Log::Server, "Query result sent\n");
}

}  // namespace

// Only a status of -1 counts as a refusal; any other status lets start-up go on.
void StartQueryLibrary() {
  int status;
  {
    StoreLock lock(Store::SysInfo);
    status = OstrelQueryInitialize(DatabaseDir().c_str());
  }
  if (status != -1) return;
  Front().showMessageAndWait("Error in loading OstrelQuery.dll. Insufficient memory");
  EndProcess(0);
}

void CleanupQueryLibrary() {
  StoreLock lock(Store::SysInfo);
  OstrelQueryCleanup();
}

// For the names "a" and "b" this gives "a;b", and for no names it gives an empty text.
std::string MachineFileList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list += ';';
    list += name;
  }
  return list;
}

// rfind looks for the last ';' at or before position 65535, and the cut leaves that ';' out. For
// example, with 70000 bytes whose last such ';' is at 65500, the first 65500 bytes are kept. With
// no ';' in that range, nothing is kept.
std::string FitQueryResult(std::string_view text) {
  if (text.size() <= kMaxQueryResult) return std::string(text);
  std::size_t cut = text.rfind(';', kMaxQueryResult);
  return std::string(text.substr(0, cut == std::string_view::npos ? 0 : cut));
}

// Fails when the record cannot be read, the machine files cannot be listed, there are none, or the
// library has no answer.
int OstrelQueryDatabase(Connection& conn, std::string& result) {
  std::optional<Bytes> record = ReadQueryRecord(conn);
  if (!record) return 1;
  std::optional<std::vector<std::string>> names = MachineFileNames();
  if (!names) {
    REPORT_ERROR(SEV_WARNING, "No files in database", conn.peerText, errno);
    return 1;
  }
  // An empty list fails without an error record of its own.
  if (names->empty()) return 1;
  std::optional<std::string> text = AskLibrary(*record, MachineFileList(*names));
  if (!text) {
    REPORT_ERROR(SEV_WARNING, "Error in Query", conn.peerText, 0);
    return 1;
  }
  // A cut result is logged with both sizes.
  result = FitQueryResult(*text);
  if (result.size() != text->size())
    PeerLogPrintf(Log::Server, conn.peerText, "Query result of %zu bytes cut to %zu bytes for %s\n", text->size(),
                  result.size(), conn.peerText.c_str());
  return 0;
}

// On failure, QUERY_FAILED is sent alone. The failure is recorded only after that code has gone
// out; a failed send is recorded as such instead.
void ServeQuery(Connection& conn) {
  std::string result;
  if (OstrelQueryDatabase(conn, result) == 0) {
    SendQueryResult(conn, result);
    return;
  }
  std::uint8_t failed[2];
  StoreU16(failed, QUERY_FAILED);
  if (!conn.send(failed, sizeof failed)) {
    REPORT_ERROR(SEV_WARNING, "Unable to send query response", conn.peerText, errno);
    return;
  }
  REPORT_ERROR(SEV_WARNING, "Unable to perform query", conn.peerText, 0);
}

}  // namespace ostrel::server
