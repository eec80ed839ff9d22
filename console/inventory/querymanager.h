// The console's query client: takes the query sheet's fields into the
// criteria, encodes them, sends QUERY_REQUEST to the server and keeps the
// names of the matching machines. The fields are taken and the result kept
// on the user-interface thread; the exchange, the console's one request
// exchange (request.h), runs on the query sheet's worker.
//
// QUERY_REQUEST: u16 0x1008, u32 L, the L bytes of the query record.
// Replies: u16 0x1009 (QUERY_RESULT), u16 m, m bytes of names separated by
// ";"; or u16 0x1010 (QUERY_FAILED) alone, taken as an empty result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/core/request.h"
#include "console/core/worker.h"
#include "console/inventory/querycriteria.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel {

// The query sheet's fields while the sheet is open: the text of criterion n
// as typed (UTF-8); none for a criterion without a field (c38, c39).
class QueryPageFields {
 public:
  virtual ~QueryPageFields() = default;
  virtual std::optional<std::string> FieldText(int criterion) const = 0;
};

// Where the query client's messages go: the user's message box and the
// console's error log.
class QueryReporter {
 public:
  virtual ~QueryReporter() = default;
  virtual void ShowRefusal(const std::string& utf8Text) = 0;
  virtual void WriteErrorLog(const std::string& text, int code) = 0;
};

// The current server's address (network byte order) as the server link last
// heard it; 0 while no server is known.
using ServerAddressFn = std::function<std::uint32_t()>;

struct QueryExchangeOptions {
  std::uint16_t port = 0;  // 0: the server request port of the network settings
  int connectTimeoutMs = 5000;
  // The longest wait for the reply to begin, and for any piece of it (the
  // reply's budget, request.h); the server reads every machine file for a
  // query, so this allows for a large network.
  int ioTimeoutMs = 60000;
};

// The error-log lines of a failed exchange.
inline constexpr char kQueryCreateFailed[] = "Socket Error! Unable to Create Socket!";
inline constexpr char kQueryConnectFailed[] = "Socket Error! Unable to Connect Message!";
inline constexpr char kQuerySendFailed[] = "Socket Error! Unable to Send Message!";
inline constexpr char kQueryReceiveFailed[] = "Socket Error! Unable to receive Message!";
inline constexpr char kQueryBadReply[] = "Socket Error! Unable to receive query result!";

// One exchange with the server: the names it sent (possibly empty), or none
// after a failure, which has written one error-log line. A cancel token,
// when given, cuts the connect or a read short (any thread).
std::optional<std::string> SendQueryRequest(Endpoint server, ByteView record, const QueryExchangeOptions& options,
                                            QueryReporter& reporter, CancelToken* cancel = nullptr);

// The server's reply on the exchange: the names (possibly empty), or none
// after a failure, which has written one error-log line.
std::optional<std::string> ReadQueryReply(ServerExchange& exchange, QueryReporter& reporter);

// One saved query, the data of a "QueryData" record: str name, u16 L and the
// L bytes of the query record, str result. None for an empty name or past
// 65535 bytes.
inline constexpr std::size_t MAX_SAVED_QUERY = 0xFFFF;
std::optional<Bytes> BuildSavedQuery(std::string_view name, ByteView query, std::string_view result);

// The text a field may not hold: it cannot travel in the wire's code page.
std::string RefusalText(int criterion);

class CQueryManager {
 public:
  enum class Failure { None, Refused, Encoding, Exchange };

  CQueryManager(ServerAddressFn server, QueryReporter& reporter, QueryExchangeOptions options = {});
  virtual ~CQueryManager() = default;
  CQueryManager(const CQueryManager&) = delete;
  CQueryManager& operator=(const CQueryManager&) = delete;

  // The sheet's pages while the sheet is open; null when it closes.
  void AttachPages(const QueryPageFields* pages) { pages_ = pages; }

  // The exchange of a prepared query, to run on a worker: the names, or
  // none after a failure (logged there).
  using Exchange = std::function<std::optional<std::string>(CancelToken& cancel)>;
  // On the user-interface thread: takes the fields, normalises and encodes
  // them, and gives the exchange that asks the server. None on a failure: a
  // field the wire cannot carry is refused with a message before anything
  // is sent (LastFailure() == Refused), or it cannot be encoded.
  std::optional<Exchange> PrepareQuery();
  // The exchange's outcome, back on the user-interface thread: true, the
  // result kept, when a reply came (it may be empty); false on a failure,
  // the previous result then stays.
  bool FinishQuery(std::optional<std::string> names);
  // PrepareQuery, the exchange on the calling thread, FinishQuery (the
  // tools and tests that have no event loop).
  bool RunQuery();
  Failure LastFailure() const { return lastFailure_; }

  const QueryCriteria& GetCriteria() const { return criteria_; }
  QueryCriteria& GetCriteria() { return criteria_; }
  // The names as the server sent them, ";"-separated, in wire text.
  const std::string& GetResult() const { return result_; }

  // Saves the last query under the name (wire text, stripped, not empty) as
  // one record of "QueryData": the name, the query record, and the result
  // with every name followed by one ";". False when it cannot be written.
  bool SaveQuery(std::string_view name);
  // Told after each saved query (the network tree reloads its query branch).
  std::function<void()> m_onSaved;

 private:
  bool TakePageFields();
  bool Fail(Failure f);

  QueryCriteria criteria_;
  std::string result_;
  const QueryPageFields* pages_ = nullptr;
  ServerAddressFn server_;
  QueryReporter& reporter_;
  QueryExchangeOptions options_;
  Failure lastFailure_ = Failure::None;
};

}  // namespace ostrel
