// The history library behind the history client.
#include "console/notes/yorewiresource.h"

#include <mutex>
#include <optional>
#include <thread>

#include "console/core/errorlog.h"
#include "outside/history/settings.h"
#include "ywire/ywire.h"

namespace ostrel {
namespace {

struct YwireLogin {
  int port = 0;
  HistoryLogin login;
};

// The console's database and its login, as the component's installation
// configures them; the password lives there, never here.
std::optional<YwireLogin> ConsoleLogin() {
  std::optional<HistorySettings> settings = LoadHistorySettings();
  if (!settings) return std::nullopt;
  const HistoryDatabase* db = FindHistoryDatabase(*settings, kYorewireDatabase);
  // A settings file without the console's database, or with an empty user for it, counts as no
  // login.
  if (!db || db->login.user.empty()) return std::nullopt;
  return YwireLogin{settings->port, db->login};
}

}  // namespace

// Needs both the component check to return exactly 1 and a usable login in the settings.
bool YwireRegistered() { return IsHistoryComponentRegistered() == 1 && ConsoleLogin().has_value(); }

YorewireTexts FetchFromYwire() {
  YorewireTexts texts;
  std::optional<YwireLogin> login = ConsoleLogin();
  if (!login) return texts;
  // The library fills these four out-parameters; one left null is an item without that text.
  char* t[4] = {nullptr, nullptr, nullptr, nullptr};
  int got = GetTodayYorewire(&t[0], &t[1], &t[2], &t[3], login->port, login->login.database.c_str(),
                             login->login.user.c_str(), login->login.password.c_str());
  if (got != 1) {
    int code = 0;
    // The library's failure text and code go to the error log; the texts stay empty.
    WriteErrorLog(std::string("Yorewire: ") + GetYorewireFailure(&code), code);
    return texts;
  }
  for (int i = 0; i < 4; ++i)
    if (t[i]) texts[static_cast<std::size_t>(i)] = t[i];
  // Freed only after every text has been copied into the std::string result.
  FreeTodayYorewire(&t[0], &t[1], &t[2], &t[3]);
  return texts;
}

// Shared by the fetcher and every fetch thread; the lock orders a delivery against the
// destructor's cut-off.
struct YorewireFetcher::Mailbox {
  std::mutex lock;
  Deliver deliver;
};

YorewireFetcher::YorewireFetcher(Registration registered, Fetch fetch, Deliver deliver)
    : registered_(std::move(registered)), fetch_(std::move(fetch)), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->deliver = std::move(deliver);
}

YorewireFetcher::~YorewireFetcher() {
  std::lock_guard<std::mutex> guard(mailbox_->lock);
  // Once this runs, a thread finishing later finds no receiver and drops its texts; a delivery
  // already running ends before the destructor returns.
  mailbox_->deliver = nullptr;
}

void YorewireFetcher::StartFetch(bool userRequest) {
  // The thread holds copies of the fetch and of the mailbox's shared pointer, never this object,
  // so it outlives the fetcher safely.
  std::thread([fetch = fetch_, mailbox = mailbox_, userRequest] {
    YorewireTexts texts = fetch();
    std::lock_guard<std::mutex> guard(mailbox->lock);
    // Delivery runs on the fetch thread while holding the lock.
    if (mailbox->deliver) mailbox->deliver(userRequest, std::move(texts));
  }).detach();
}

}  // namespace ostrel
