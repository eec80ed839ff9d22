// The licence table's client: the two exchanges and the list they keep.
#include "console/inventory/licenceclient.h"

#include <algorithm>
#include <cstdio>

#include "protocol/codes.h"
#include "protocol/licencerecord.h"

namespace ostrel {
namespace {

// What the rest of the reply may still bring.
class ReplyBudget {
 public:
  explicit ReplyBudget(std::uint64_t bytes) : left_(bytes) {}
  // A charge larger than what is left is refused and leaves the budget unchanged, so a length is
  // checked before its bytes are read.
  bool take(std::uint64_t n) {
    if (n > left_) return false;
    left_ -= n;
    return true;
  }
  std::uint64_t left() const { return left_; }

 private:
  std::uint64_t left_;
};

// One LicenceRecord, each of its fields paid from the budget before it is read.
bool ReadRecord(const ReadExactFn& read, ReplyBudget& budget, LicenceItem& item) {
  LicenceRecord record;
  // ReadLicenceRecord charges each field to the budget through this callback before it reads that
  // field.
  if (!ReadLicenceRecord(read, [&](std::uint64_t n) { return budget.take(n); }, record)) return false;
  item.alertFlag = record.alert_flag;
  item.name = std::move(record.swname);
  item.installations = record.installed;
  item.licences = record.licences;
  item.alertLimit = record.alert_limit;
  item.installedOn = std::move(record.sysnames);
  return true;
}

// ok stays false; the failure is marked as an error message.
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
  // snprintf cuts any text longer than 95 characters.
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
  return text;
}

LicenceFetchResult ReadLicenceReply(const ReadExactFn& read, std::uint64_t maxReply) {
  LicenceFetchResult result;
  std::uint8_t word[4];
  // The header is the command echoed back, then a status; a reply to any other command counts as
  // no reply.
  if (!read(word, 2) || LoadU16(word) != GET_SOFTWARE_INFO || !read(word, 2))
    return FetchFailed(result, kServerNotResponding);
  if (const std::uint16_t status = LoadU16(word); status != RESULT_OK)
    return FetchFailed(result, ServerCodeText(kLicenceTableError, status));
  if (!read(word, 4)) return FetchFailed(result, kServerNotResponding);
  const std::uint32_t count = LoadU32(word);
  // The 8 header bytes (2 + 2 + 4) are already read; when maxReply is 8 or less nothing is left,
  // and any count above zero then fails.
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
  // Without credentials nothing is sent.
  if (!credentials) return FailedResult<LicenceFetchResult>(kSendingDataFailed, true);
  Bytes request(2);
  StoreU16(request.data(), GET_SOFTWARE_INFO);
  request.insert(request.end(), credentials->begin(), credentials->end());
  // ReadLicenceReply uses its default reply limit.
  return RunExchange<LicenceFetchResult>(server, request, options, cancel, true,
                                         [](const ReadExactFn& read) { return ReadLicenceReply(read); });
}

std::optional<Bytes> BuildSetSoftwareInfo(ByteView credentials, const LicenceChange& change) {
  ByteWriter w;
  // Command, credentials and a record count of 1, followed by the one changed record.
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
  // The exchange keeps its own messages on why the connection failed.
  if (!exchange.Connected()) {
    ModifyOutcome outcome;
    outcome.messages = exchange.TakeMessages();
    return outcome;
  }
  if (!exchange.Send(*request)) return ModifyFailed(kServerNotResponding);
  std::uint8_t reply[RESULT_REPLY_SIZE];
  // The reply holds the command echo and then the status at offset 2.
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
  // One exchange of either kind at a time; a fetch without a notify callback is refused.
  if (fetch_.busy() || change_.busy() || !notify) return false;
  // The list is emptied at the start, so Find finds nothing and ModifyLicence refuses while the
  // fetch runs.
  items_ = std::make_shared<LicenceTable>();
  notify_ = std::move(notify);
  return fetch_.start(
      [server = server_, options = fetchOptions_, credentials = session_.GetCredentialBlock()](CancelToken& cancel) {
        return FetchLicences(server(), credentials, options, &cancel);
      },
      [this](LicenceFetchResult result) {
        // The list is replaced by whatever items the result holds, whether the fetch succeeded or
        // not.
        items_ = std::make_shared<LicenceTable>(std::move(result.items));
        for (const RequestMessage& m : result.messages)
          if (show_) show_(m);
        notify_(LicenceNotice::ListReplaced, 0);
      });
}

void CLicenceClient::Clear() {
  // Ignored while either exchange runs, as their handlers replace or update the list.
  if (!fetch_.busy() && !change_.busy()) items_ = std::make_shared<LicenceTable>();
}

LicenceItem* CLicenceClient::Find(const std::string& name) {
  // The first item with exactly that name; the pointer is only good until items_ is replaced.
  auto it = std::find_if(items_->begin(), items_->end(), [&](const LicenceItem& i) { return i.name == name; });
  return it == items_->end() ? nullptr : &*it;
}

bool CLicenceClient::ToggleAlert(int row, const std::string& name, ChangeDone done) {
  const LicenceItem* item = Find(name);
  if (!item) return false;
  // Any non-zero flag becomes 0, and 0 becomes 1.
  return ModifyLicence(row, name, item->licences, item->alertLimit, item->alertFlag != 0 ? 0 : 1, std::move(done));
}

// The list stays as it is while the change runs: no fetch starts meanwhile.
bool CLicenceClient::ModifyLicence(int row, const std::string& name, std::uint32_t licences,
                                   std::uint32_t alertLimit, std::uint8_t alertFlag, ChangeDone done) {
  // The name has to be in the current list when the change starts.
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
    // The item is found again by name, and only a successful change is copied into the list.
    if (LicenceItem* item = Find(change.name)) {
      item->licences = change.licences;
      item->alertLimit = change.alertLimit;
      item->alertFlag = change.alertFlag;
    }
    if (notify_) notify_(LicenceNotice::RowChanged, row);
  }
  // done always gets the outcome, success or failure, after the messages are shown and the log
  // line is written.
  if (done) done(outcome.ok);
}

}  // namespace ostrel
