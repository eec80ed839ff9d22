// CLicenceClient: the console's client for the server's licence table. It
// fetches the whole table and changes one product, each exchange beside the
// window on a worker (request.h), one exchange at a time; both requests
// carry the administrator session's credential block (adminsession.h).
//
//   GET_SOFTWARE_INFO  u16 0x1022, credential block
//     reply            u16 0x1022, u16 status (0: the table follows, else a
//                      ResultReply result and nothing more), u32 count, then
//                      count LicenceRecords: u8 alert flag, u16 length + name,
//                      u32 installations, u32 licences (0xFFFFFFFF
//                      unlimited), u32 alert limit, u32 length + the names of
//                      the PCs that hold it, each followed by ";"
//   SET_SOFTWARE_INFO  u16 0x1023, credential block, u32 1, then one
//                      SoftwareEntry: u8 alert flag, u16 length + name,
//                      u32 licences, u32 alert limit
//     reply            u16 0x1023, u16 result (0 accepted)
//
// Every count and length of the reply is checked against what the reply may
// still hold before anything is kept for it, and the bytes are taken as they
// arrive, so a hostile length cannot make the console allocate what never
// comes. A fetch ends in exactly one notice, whatever happened, and a change
// in exactly one call of its `done`; a client destroyed while an exchange
// runs cuts it (its socket shut down) and joins it, and tells nobody.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/core/adminsession.h"
#include "console/core/request.h"
#include "console/inventory/licenceitem.h"
#include "protocol/licencerecord.h"

namespace ostrel {

inline constexpr char kLicenceTableError[] = "Error in licence mangement. Server returned code = %u";
inline constexpr char kModifyLicenceError[] = "Error in modify licence. Server returned code = %u";
inline constexpr char kSendingDataFailed[] = "Error in sending data";

// The most a licence table reply may bring: far above the table of any
// office network (a record is its name, four numbers and its list of PCs).
inline constexpr std::uint64_t kMaxLicenceReply = 256ull << 20;
// The smallest record: flag, two empty texts with their lengths, three numbers.
inline constexpr std::uint64_t kMinLicenceRecord = LICENCE_RECORD_MIN_SIZE;

struct LicenceFetchResult {
  bool ok = false;
  std::vector<LicenceItem> items;        // also what arrived before a failure
  std::vector<RequestMessage> messages;  // the box to show after a failure
};

// The reply after the request was sent; no more than `maxReply` bytes are
// accepted in all.
LicenceFetchResult ReadLicenceReply(const ReadExactFn& read, std::uint64_t maxReply = kMaxLicenceReply);
// One whole GET_SOFTWARE_INFO on the calling thread; no credentials: the
// block could not be built.
LicenceFetchResult FetchLicences(Endpoint server, const std::optional<Bytes>& credentials,
                                 const RequestOptions& options, CancelToken* cancel = nullptr);

// One product's new settings, as SET_SOFTWARE_INFO carries them.
struct LicenceChange {
  std::string name;  // wire text, the matching item's own
  std::uint32_t licences = 0;
  std::uint32_t alertLimit = 0;
  std::uint8_t alertFlag = 0;
};

// The request's bytes; none when the name is too long for its count.
std::optional<Bytes> BuildSetSoftwareInfo(ByteView credentials, const LicenceChange& change);

struct ModifyOutcome {
  bool ok = false;
  std::vector<RequestMessage> messages;  // the box to show after a failure
  std::string logLine;                   // said to the error log, not the user
};
// One whole SET_SOFTWARE_INFO on the calling thread; a cancel token, when
// given, cuts the connect or the wait for the answer short (any thread).
ModifyOutcome SendLicenceChange(Endpoint server, const std::optional<Bytes>& credentials,
                                const LicenceChange& change, const RequestOptions& options,
                                CancelToken* cancel = nullptr);

// What a fetch or a change tells the view.
enum class LicenceNotice { ListReplaced, RowChanged };

class CLicenceClient {
 public:
  using Notify = std::function<void(LicenceNotice, int row)>;
  using ShowMessage = std::function<void(const RequestMessage&)>;
  using LogLine = std::function<void(const std::string&)>;
  // A change has ended, on the user-interface thread: whether the server
  // accepted it.
  using ChangeDone = std::function<void(bool accepted)>;

  CLicenceClient(const CAdminSession& session, RequestEndpointFn server, UiPoster post, ShowMessage show,
                 LogLine log = {}, RequestOptions fetchOptions = {}, RequestOptions modifyOptions = {5'000, 15'000});
  virtual ~CLicenceClient() = default;

  // False, with nothing done, while a fetch or a change runs or without a
  // notify. Else
  // the list empties and the fetch starts; when it ends (on the
  // user-interface thread) the list holds what arrived, the failure's box is
  // shown and `notify` hears ListReplaced once.
  bool StartFetch(Notify notify);
  // Empties the list; nothing while a fetch or a change runs. A view that
  // shows the old table keeps it until it takes the new one.
  void Clear();
  const LicenceTable& GetItems() const { return *items_; }
  // The same list, for a view to show without a copy of its own.
  const std::shared_ptr<LicenceTable>& Table() const { return items_; }
  // A fetch runs.
  bool IsBusy() const { return fetch_.busy(); }
  // A change runs.
  bool IsChanging() const { return change_.busy(); }

  // The product named exactly so, with its alert switched (any flag but 0
  // is on), as ModifyLicence changes it.
  bool ToggleAlert(int row, const std::string& name, ChangeDone done = {});
  // SET_SOFTWARE_INFO for the first product named exactly so, beside the
  // window. False, nothing sent and no `done`, when there is none or a fetch
  // or a change runs. Else, when the server has answered (on the
  // user-interface thread): a failure's box is shown; accepted, the item
  // holds the new values and the notify hears RowChanged with the row (the
  // view's own); then `done` hears which.
  bool ModifyLicence(int row, const std::string& name, std::uint32_t licences, std::uint32_t alertLimit,
                     std::uint8_t alertFlag, ChangeDone done = {});

 private:
  LicenceItem* Find(const std::string& name);
  void FinishChange(int row, const LicenceChange& change, ModifyOutcome outcome, const ChangeDone& done);

  const CAdminSession& session_;
  RequestEndpointFn server_;
  ShowMessage show_;
  LogLine log_;
  RequestOptions fetchOptions_, modifyOptions_;
  std::shared_ptr<LicenceTable> items_ = std::make_shared<LicenceTable>();
  Notify notify_;
  // Last: stopped (the exchange cut, its thread joined) before the rest goes.
  BackgroundRequest<LicenceFetchResult> fetch_;
  BackgroundRequest<ModifyOutcome> change_;
};

// "%u" of a message with the server's result in it.
std::string ServerCodeText(const char* format, std::uint16_t code);

}  // namespace ostrel
