// The query client: fields to criteria, the record to the server, the
// server's answer to the result.
#include "console/inventory/querymanager.h"

#include <cerrno>
#include <new>

#include "console/core/pclist.h"
#include "console/core/recordfile.h"
#include "console/core/request.h"
#include "platform/netsettings.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

// The field labels of the query sheet, by criterion, for the refusal message.
constexpr const char* kFieldNames[kCriteriaCount] = {
    "Processor Type", "Processor Speed", "Processor Vendor", "No.Of.Processors", "Memory Size",
    "Windows Version", "Major", "Minor", "Build No", "Additional Info", "Product Id", "Product Key",
    "Registered Org", "Registered User", "System Name", "User Name", "IP Address", "System Up Time",
    "System Up Time", "System Up Time", "No of Drives", "Drive Type", "Drive Letter", "Free Memory",
    "Total Memory", "Total disk capacity", "No Of Printers", "Printer Type", "Printer Name", "Printer Path",
    "Printer Status", "No Of Device Types", "Device Type", "No Of Devices", "Description", "Friendly Name",
    "Manufacturer", "", "", "Software 1", "Software 2", "Software 3"};

// Logs the text and code, then returns none, so callers can return it directly. None means the
// answer is unknown, which is not the same as an empty result.
std::optional<std::string> Failed(QueryReporter& reporter, const char* text, int code) {
  reporter.WriteErrorLog(text, code);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadQueryReply(ServerExchange& exchange, QueryReporter& reporter) {
  std::uint8_t word[2];
  if (!exchange.Read(word, 2)) return Failed(reporter, kQueryReceiveFailed, exchange.Error());
  const std::uint16_t code = LoadU16(word);
  // QUERY_FAILED is an empty result (no machine matched), not an error. Any code other than
  // QUERY_RESULT is a bad reply, logged with code 0.
  if (code == QUERY_FAILED) return std::string();
  if (code != QUERY_RESULT) return Failed(reporter, kQueryBadReply, 0);
  // The next u16 is the length of the names, so the buffer never exceeds 65535 bytes.
  if (!exchange.Read(word, 2)) return Failed(reporter, kQueryReceiveFailed, exchange.Error());
  std::string names;
  try {
    names.resize(LoadU16(word));
  } catch (const std::bad_alloc&) {
    // Without room for the names the answer is unknown, not empty.
    return Failed(reporter, kQueryReceiveFailed, ENOMEM);
  }
  if (!exchange.Read(names.data(), names.size())) return Failed(reporter, kQueryReceiveFailed, exchange.Error());
  return names;
}

std::optional<std::string> SendQueryRequest(Endpoint server, ByteView record, const QueryExchangeOptions& options,
                                            QueryReporter& reporter, CancelToken* cancel) {
  // 0.0.0.0 would reach this machine on Linux: with no server known there is
  // nobody to ask.
  if (server.addr == 0) return Failed(reporter, kQueryConnectFailed, EDESTADDRREQ);
  // This is checked before connecting, so an oversized record never opens a socket, even though
  // the u32 length could carry more.
  if (record.size() > MAX_QUERY_RECORD) return Failed(reporter, kQuerySendFailed, EMSGSIZE);
  ServerExchange exchange(server, {options.connectTimeoutMs, options.ioTimeoutMs}, cancel);
  // A failure to create the socket is reported with its own text, apart from a failure to connect.
  if (!exchange.Connected())
    return Failed(reporter, IsSocketCreateError(exchange.Error()) ? kQueryCreateFailed : kQueryConnectFailed,
                  exchange.Error());
  // Code, length and record in one piece, so that no small segment waits.
  ByteWriter request;
  // The request is laid out as u16 QUERY_REQUEST, then u32 record length, then the record.
  request.u16(QUERY_REQUEST).u32(static_cast<std::uint32_t>(record.size())).raw(record);
  if (!exchange.Send(request.bytes())) return Failed(reporter, kQuerySendFailed, exchange.Error());
  return ReadQueryReply(exchange, reporter);
}

std::string RefusalText(int criterion) {
  // The criterion counts from 1 and must be between 1 and 42 to index kFieldNames.
  return std::string("The field \"") + kFieldNames[criterion - 1] +
         "\" holds a character that cannot be sent to the server. Please change it.";
}

CQueryManager::CQueryManager(ServerAddressFn server, QueryReporter& reporter, QueryExchangeOptions options)
    : server_(std::move(server)), reporter_(reporter), options_(options) {
  // Port 0 means the configured server request port.
  if (options_.port == 0) options_.port = Net().serverRequestPort;
}

// Records the failure and returns false, so callers can write return Fail(...).
bool CQueryManager::Fail(Failure f) {
  lastFailure_ = f;
  return false;
}

bool CQueryManager::TakePageFields() {
  // Without pages, the criteria are kept as they are.
  if (!pages_) return true;
  // The fields are taken on a copy, and the copy is kept only if every field converts. A refusal
  // at field 10 leaves fields 1 to 9 unchanged. A field with no text keeps its earlier value.
  QueryCriteria taken = criteria_;
  for (int n = 1; n <= kCriteriaCount; ++n) {
    std::optional<std::string> text = pages_->FieldText(n);
    if (!text) continue;
    std::optional<std::string> wire = Utf8ToCp1252(*text);
    if (!wire) {
      reporter_.ShowRefusal(RefusalText(n));
      return false;
    }
    taken.c(n) = std::move(*wire);
  }
  criteria_ = std::move(taken);
  return true;
}

std::optional<Bytes> BuildSavedQuery(std::string_view name, ByteView query, std::string_view result) {
  // The size is computed in 64 bits: three u16 lengths plus their bodies. For example, name "A", a
  // 100-byte query and a 10-byte result give 2+1+2+100+2+10 = 117.
  std::uint64_t size = 2 + std::uint64_t{name.size()} + 2 + query.size() + 2 + result.size();
  if (name.empty() || size > MAX_SAVED_QUERY) return std::nullopt;
  ByteWriter out(static_cast<std::size_t>(size));
  // The query's length fits its u16 because EncodeQuery never returns more than 65535 bytes.
  out.str16(name).u16(static_cast<std::uint16_t>(query.size())).raw(query).str16(result);
  if (!out.ok()) return std::nullopt;
  return out.take();
}

bool CQueryManager::SaveQuery(std::string_view name) {
  KeyedRecordFile file(kQueryDataFile);
  // The key is fetched before anything is built, and no record is written when there is none.
  std::optional<std::uint16_t> key = file.GetNextRecordKey();
  if (!key) return false;
  std::optional<Bytes> query = EncodeQuery(criteria_);
  if (!query) return false;
  // The PC list is terminated in result_ itself, not only in the saved copy.
  result_ = TerminatePcList(result_);
  std::optional<Bytes> record = BuildSavedQuery(name, *query, result_);
  if (!record || !file.WriteKeyedRecord(*key, *record)) return false;
  // The callback runs only after the record has been written.
  if (m_onSaved) m_onSaved();
  return true;
}

std::optional<CQueryManager::Exchange> CQueryManager::PrepareQuery() {
  // The last failure is cleared, so a successful preparation leaves None.
  lastFailure_ = Failure::None;
  if (!TakePageFields()) {
    Fail(Failure::Refused);
    return std::nullopt;
  }
  NormaliseCriteria(criteria_);
  std::optional<Bytes> record = EncodeQuery(criteria_);
  if (!record) {
    Fail(Failure::Encoding);
    return std::nullopt;
  }
  // Everything the worker needs, by value: the address as it is now.
  Endpoint server{server_ ? server_() : 0, options_.port};
  // Everything is captured by value except the reporter, which is captured by reference. The
  // manager's reporter must therefore outlive the exchange, which may run on another thread.
  return [server, record = std::move(*record), options = options_, &reporter = reporter_](CancelToken& cancel) {
    return SendQueryRequest(server, record, options, reporter, &cancel);
  };
}

bool CQueryManager::FinishQuery(std::optional<std::string> names) {
  // None keeps the earlier result and records Exchange. An empty string is a real empty result and
  // replaces it.
  if (!names) return Fail(Failure::Exchange);
  result_ = std::move(*names);
  return true;
}

bool CQueryManager::RunQuery() {
  std::optional<Exchange> exchange = PrepareQuery();
  if (!exchange) return false;
  // The synchronous path runs the same exchange on the calling thread, with a token that is never
  // cancelled.
  CancelToken uncancelled;
  return FinishQuery((*exchange)(uncancelled));
}

}  // namespace ostrel
