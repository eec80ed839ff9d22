// The licence table's client: the two exchanges and the list they keep.
#include "console/inventory/licenceclient.h"

#include <algorithm>
#include <cstdio>

#include "protocol/codes.h"

namespace ostrel {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

// What the rest of the reply may still bring.
class ReplyBudget {
 public:
  explicit ReplyBudget(std::uint64_t bytes) : left_(bytes) {}
  bool take(std::uint64_t n) {
    if (n > left_) return false;
    left_ -= n;
    return true;
  }
  std::uint64_t left() const { return left_; }

 private:
  std::uint64_t left_;
};

// Reads a text of n bytes piece by piece as it arrives: its storage grows
// with what came, never ahead of it.
bool ReadText(const ReadExactFn& read, std::uint64_t n, std::string& out) {
  out.clear();
  while (out.size() < n) {
    const std::size_t at = out.size();
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - at, kPiece));
    out.resize(at + piece);
    if (!read(out.data() + at, piece)) return false;
  }
  return true;
}

bool ReadU32(const ReadExactFn& read, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (!read(bytes, 4)) return false;
  value = ByteReader(ByteView(bytes, 4)).u32();
  return true;
}

bool ReadU16(const ReadExactFn& read, std::uint16_t& value) {
  std::uint8_t bytes[2];
  if (!read(bytes, 2)) return false;
  value = LoadU16(bytes);
  return true;
}

// A counted text of the reply: its length of `width` bytes, checked
// against the budget, then its bytes.
bool ReadCounted(const ReadExactFn& read, ReplyBudget& budget, int width, std::string& out) {
  std::uint64_t length = 0;
  if (width == 2) {
    std::uint16_t v;
    if (!ReadU16(read, v)) return false;
    length = v;
  } else {
    std::uint32_t v;
    if (!ReadU32(read, v)) return false;
    length = v;
  }
  return budget.take(static_cast<std::uint64_t>(width)) && budget.take(length) && ReadText(read, length, out);
}

// One LicenceRecord.
bool ReadRecord(const ReadExactFn& read, ReplyBudget& budget, LicenceItem& item) {
  std::uint8_t flag;
  if (!read(&flag, 1) || !budget.take(1)) return false;
  item.alertFlag = flag;
  if (!ReadCounted(read, budget, 2, item.name)) return false;
  if (!budget.take(12) || !ReadU32(read, item.installations) || !ReadU32(read, item.licences) ||
      !ReadU32(read, item.alertLimit))
    return false;
  return ReadCounted(read, budget, 4, item.installedOn);
}

LicenceFetchResult FetchFailed(LicenceFetchResult& result, std::string text) {
  result.messages.push_back({std::move(text), true});
  return std::move(result);
}

ModifyOutcome ModifyFailed(std::string text) {
  ModifyOutcome outcome;
  outcome.messages.push_back({std::move(text), true});
  return outcome;
}

}  // namespace

std::string ServerCodeText(const char* format, std::uint16_t code) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
  return text;
}

LicenceFetchResult ReadLicenceReply(const ReadExactFn& read, std::uint64_t maxReply) {
  LicenceFetchResult result;
  std::uint16_t code = 0, status = 0;
  if (!ReadU16(read, code) || code != GET_SOFTWARE_INFO || !ReadU16(read, status))
    return FetchFailed(result, kServerNotResponding);
  if (status != RESULT_OK) return FetchFailed(result, ServerCodeText(kLicenceTableError, status));
  std::uint32_t count = 0;
  if (!ReadU32(read, count)) return FetchFailed(result, kServerNotResponding);
  ReplyBudget budget(maxReply > 8 ? maxReply - 8 : 0);
  // A count with its top bit set is no count at all, and no count may
  // promise more records than the reply can hold.
  if ((count & 0x80000000u) || std::uint64_t{count} * kMinLicenceRecord > budget.left())
    return FetchFailed(result, kServerNotResponding);
  for (std::uint32_t i = 0; i < count; ++i) {
    LicenceItem item;
    if (!ReadRecord(read, budget, item)) return FetchFailed(result, kServerNotResponding);
    result.items.push_back(std::move(item));
  }
  result.ok = true;
  return result;
}

LicenceFetchResult FetchLicences(Endpoint server, const std::optional<Bytes>& credentials,
                                 const RequestOptions& options, CancelToken* cancel) {
  if (!credentials) return FailedResult<LicenceFetchResult>(kSendingDataFailed, true);
  Bytes request(2);
  StoreU16(request.data(), GET_SOFTWARE_INFO);
  request.insert(request.end(), credentials->begin(), credentials->end());
  return RunExchange<LicenceFetchResult>(server, request, options, cancel, true,
                                         [](const ReadExactFn& read) { return ReadLicenceReply(read); });
}

std::optional<Bytes> BuildSetSoftwareInfo(ByteView credentials, const LicenceChange& change) {
  ByteWriter w;
  w.u16(SET_SOFTWARE_INFO).raw(credentials).u32(1);
  w.u8(change.alertFlag).str16(change.name).u32(change.licences).u32(change.alertLimit);
  if (!w.ok()) return std::nullopt;
  return w.take();
}

ModifyOutcome SendLicenceChange(Endpoint server, const std::optional<Bytes>& credentials,
                                const LicenceChange& change, const RequestOptions& options, CancelToken* cancel) {
  if (!credentials) return ModifyFailed(kSendingDataFailed);
  std::optional<Bytes> request = BuildSetSoftwareInfo(*credentials, change);
  if (!request) return ModifyFailed("Unable to allocate memory");
  ServerExchange exchange(server, options, cancel);
  if (!exchange.Connected()) {
    ModifyOutcome outcome;
    outcome.messages = exchange.TakeMessages();
    return outcome;
  }
  if (!exchange.Send(*request)) return ModifyFailed(kServerNotResponding);
  std::uint8_t reply[RESULT_REPLY_SIZE];
  if (!exchange.Read(reply, sizeof reply) || LoadU16(reply) != SET_SOFTWARE_INFO)
    return ModifyFailed(kServerNotResponding);
  if (std::uint16_t result = LoadU16(reply + 2); result != RESULT_OK)
    return ModifyFailed(ServerCodeText(kModifyLicenceError, result));
  ModifyOutcome outcome;
  outcome.ok = true;
  // The change is made and stays made whatever the close says.
  if (exchange.Close() != 0) outcome.logLine = kCloseSocketFailed;
  return outcome;
}

CLicenceClient::CLicenceClient(const CAdminSession& session, RequestEndpointFn server, UiPoster post,
                               ShowMessage show, LogLine log, RequestOptions fetchOptions,
                               RequestOptions modifyOptions)
    : session_(session),
      server_(std::move(server)),
      show_(std::move(show)),
      log_(std::move(log)),
      fetchOptions_(fetchOptions),
      modifyOptions_(modifyOptions),
      fetch_(post),
      change_(std::move(post)) {}

bool CLicenceClient::StartFetch(Notify notify) {
  if (fetch_.busy() || change_.busy() || !notify) return false;
  items_ = std::make_shared<LicenceTable>();
  notify_ = std::move(notify);
  return fetch_.start(
      [server = server_, options = fetchOptions_, credentials = session_.GetCredentialBlock()](CancelToken& cancel) {
        return FetchLicences(server(), credentials, options, &cancel);
      },
      [this](LicenceFetchResult result) {
        items_ = std::make_shared<LicenceTable>(std::move(result.items));
        for (const RequestMessage& m : result.messages)
          if (show_) show_(m);
        notify_(LicenceNotice::ListReplaced, 0);
      });
}

void CLicenceClient::Clear() {
  if (!fetch_.busy() && !change_.busy()) items_ = std::make_shared<LicenceTable>();
}

LicenceItem* CLicenceClient::Find(const std::string& name) {
  auto it = std::find_if(items_->begin(), items_->end(), [&](const LicenceItem& i) { return i.name == name; });
  return it == items_->end() ? nullptr : &*it;
}

bool CLicenceClient::ToggleAlert(int row, const std::string& name, ChangeDone done) {
  const LicenceItem* item = Find(name);
  if (!item) return false;
  return ModifyLicence(row, name, item->licences, item->alertLimit, item->alertFlag != 0 ? 0 : 1, std::move(done));
}

// The list stays as it is while the change runs: no fetch starts meanwhile.
bool CLicenceClient::ModifyLicence(int row, const std::string& name, std::uint32_t licences,
                                   std::uint32_t alertLimit, std::uint8_t alertFlag, ChangeDone done) {
  if (fetch_.busy() || change_.busy() || !Find(name)) return false;
  LicenceChange change{name, licences, alertLimit, alertFlag};
  return change_.start(
      [server = server_(), credentials = session_.GetCredentialBlock(), change, options = modifyOptions_](
          CancelToken& cancel) { return SendLicenceChange(server, credentials, change, options, &cancel); },
      [this, row, change, done = std::move(done)](ModifyOutcome outcome) {
        FinishChange(row, change, std::move(outcome), done);
      });
}

void CLicenceClient::FinishChange(int row, const LicenceChange& change, ModifyOutcome outcome,
                                  const ChangeDone& done) {
  for (const RequestMessage& m : outcome.messages)
    if (show_) show_(m);
  if (!outcome.logLine.empty() && log_) log_(outcome.logLine);
  if (outcome.ok) {
    if (LicenceItem* item = Find(change.name)) {
      item->licences = change.licences;
      item->alertLimit = change.alertLimit;
      item->alertFlag = change.alertFlag;
    }
    if (notify_) notify_(LicenceNotice::RowChanged, row);
  }
  if (done) done(outcome.ok);
}

}  // namespace ostrel
