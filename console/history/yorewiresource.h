// Where the history client's items come from: the history library (Ywire)
// with the database, port and login of the history component's installed
// settings, fetched as a job of a Worker.
//
// The library is not linked: it is loaded when the client first asks, from
// the installation's lib folder beside the program (or the build's). A
// desktop without it, or without the history component it needs, runs the
// console all the same; the feature then counts as not registered and stays
// silent.
//
// A fetch reads the component's settings and calendar files, regular files
// only (a pipe or device put in their place is refused, not waited on), so
// it ends by itself and the console joins it at exit. Its result reaches
// the user-interface thread only while the fetcher exists.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/core/worker.h"
#include "console/history/yorewireclient.h"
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

// Runs each fetch as a job of its Worker and hands its texts, by value, to
// `deliver` on the user-interface thread (through `post`). A fetch that
// cannot start delivers four empty texts, as a fetch that found no item.
class YorewireFetcher final : public YorewireSource {
 public:
  using Fetch = std::function<YorewireTexts()>;
  using Registration = std::function<bool()>;
  using Deliver = std::function<void(bool userRequest, YorewireTexts texts)>;

  YorewireFetcher(Registration registered, Fetch fetch, Deliver deliver, UiPoster post,
                  Worker::StartThread start = {});
  // Waits for a fetch still running; its texts are not delivered.
  ~YorewireFetcher() override = default;
  YorewireFetcher(const YorewireFetcher&) = delete;
  YorewireFetcher& operator=(const YorewireFetcher&) = delete;

  bool Registered() override { return registered_(); }
  void StartFetch(bool userRequest) override;

 private:
  Registration registered_;
  Fetch fetch_;
  Deliver deliver_;
  Worker worker_;  // last: joined before the functions its jobs call go
};

}  // namespace ostrel
