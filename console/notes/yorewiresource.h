// Where the history client's items come from: the history library (Ywire)
// with the database, port and login of the history component's installed
// settings, fetched on a thread of its own.
//
// The library is not linked: it is loaded when the client first asks, from
// the installation's lib folder beside the program (or the build's). A
// desktop without it, or without the history component it needs, runs the
// console all the same; the feature then counts as not registered and stays
// silent.
//
// A fetch can hang in the component; the console does not wait for it at
// exit. Its result goes only to a receiver that still exists: the owner
// cuts the receiver off when it goes, and a late fetch then ends unheard.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/notes/yorewireclient.h"
#include "ywire/ywire.h"

namespace ostrel {

// The database the console reads its items from.
inline constexpr char kYorewireDatabase[] = "history__";
// The history library, by the name it is installed under.
inline constexpr char kYwireLibrary[] = "libywire.so.1";

// The library's exports, bound by name.
struct YwireExports {
  decltype(&GetTodayYorewire) getToday = nullptr;
  decltype(&FreeTodayYorewire) freeToday = nullptr;
  decltype(&IsHistoryComponentRegistered) registered = nullptr;
  decltype(&GetYorewireFailure) failure = nullptr;
};

// Loads the library (a name is looked for along the loader's search, a
// path taken as it is) and binds its exports; none, with the loader's reason in *why,
// when the library, a library it needs or an export is missing. A library
// once loaded stays loaded: a fetch may still run in it at exit.
std::optional<YwireExports> LoadYwire(const char* library, std::string* why);

// The library is there and its component is installed and configured: the
// component can be created and its settings hold the console's database
// with a login. The library is loaded once per process; when it cannot be,
// OstrelCliLog says why, once.
bool YwireRegistered();
// One fetch through the library (any thread). No item, or a failure, gives
// four empty texts; a failure also writes one error-log line.
YorewireTexts FetchFromYwire();

// Runs one fetch at a time on a detached thread and hands its texts, by
// value, to `deliver` on that thread.
class YorewireFetcher final : public YorewireSource {
 public:
  using Fetch = std::function<YorewireTexts()>;
  using Registration = std::function<bool()>;
  using Deliver = std::function<void(bool userRequest, YorewireTexts texts)>;

  YorewireFetcher(Registration registered, Fetch fetch, Deliver deliver);
  // Cuts the receiver off; a fetch still running finishes alone.
  ~YorewireFetcher() override;
  YorewireFetcher(const YorewireFetcher&) = delete;
  YorewireFetcher& operator=(const YorewireFetcher&) = delete;

  bool Registered() override { return registered_(); }
  void StartFetch(bool userRequest) override;

 private:
  struct Mailbox;
  Registration registered_;
  Fetch fetch_;
  std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace ostrel
