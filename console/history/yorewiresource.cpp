// The history library behind the history client.
#include "console/history/yorewiresource.h"

#include <dlfcn.h>

#include <vector>

#include "console/core/errorlog.h"
#include "outside/history/settings.h"
#include "platform/adminsettings.h"

namespace ostrel {
namespace {

struct YwireLogin {
  int port = 0;
  HistoryLogin login;
};

// The console's database and its login, as the component's installation
// configures them; the password lives there, never here. The file is found
// as the console's other settings are (the variable, beside the program,
// /etc/ostrel), which is where the component's installation puts it.
std::optional<YwireLogin> ConsoleLogin() {
  std::optional<HistorySettings> settings =
      ReadHistorySettings(FindSettingsFile(kHistorySettingsEnv, kHistorySettingsFile));
  if (!settings) return std::nullopt;
  const HistoryDatabase* db = FindHistoryDatabase(*settings, kYorewireDatabase);
  if (!db || db->login.user.empty()) return std::nullopt;
  return YwireLogin{settings->port, db->login};
}

template <typename F>
bool Bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

// Where the library is looked for: the installation's lib folder and the
// build's ywire folder, both from the running program's folder, then by its
// name along the loader's own search (LD_LIBRARY_PATH, ld.so.cache). Taken
// from the program's folder, an installation works under any prefix, and a
// sanitizer that intercepts dlopen (and so hides the program's run path)
// does not lose it.
std::vector<std::string> YwirePlaces() {
  const std::string dir = ProgramDir() + "/";
  return {dir + OSTREL_YWIRE_INSTALLED + "/" + kYwireLibrary, dir + OSTREL_YWIRE_BUILT + "/" + kYwireLibrary,
          kYwireLibrary};
}

// The process's library, loaded at the first call.
const YwireExports* Ywire() {
  static const std::optional<YwireExports> exports = []() -> std::optional<YwireExports> {
    std::string reasons;
    for (const std::string& place : YwirePlaces()) {
      std::string why;
      if (std::optional<YwireExports> loaded = LoadYwire(place.c_str(), &why)) return loaded;
      reasons += (reasons.empty() ? "" : "; ") + why;
    }
    WriteErrorLog("Yorewire: the history library cannot be loaded: " + reasons, 0);
    return std::nullopt;
  }();
  return exports ? &*exports : nullptr;
}

}  // namespace

std::optional<YwireExports> LoadYwire(const char* library, std::string* why) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (why) *why = ::dlerror();
    return std::nullopt;
  }
  YwireExports e;
  if (!Bind(handle, "GetTodayYorewire", e.getToday) || !Bind(handle, "FreeTodayYorewire", e.freeToday) ||
      !Bind(handle, "IsHistoryComponentRegistered", e.registered) ||
      !Bind(handle, "GetYorewireFailure", e.failure)) {
    if (why) *why = ::dlerror();
    ::dlclose(handle);
    return std::nullopt;
  }
  return e;
}

bool YwireRegistered() {
  const YwireExports* ywire = Ywire();
  return ywire && ywire->registered() == 1 && ConsoleLogin().has_value();
}

YorewireTexts FetchFromYwire() {
  YorewireTexts texts;
  const YwireExports* ywire = Ywire();
  std::optional<YwireLogin> login = ConsoleLogin();
  if (!ywire || !login) return texts;
  char* t[4] = {nullptr, nullptr, nullptr, nullptr};
  int got = ywire->getToday(&t[0], &t[1], &t[2], &t[3], login->port, login->login.database.c_str(),
                            login->login.user.c_str(), login->login.password.c_str());
  if (got != 1) {
    int code = 0;
    WriteErrorLog(std::string("Yorewire: ") + ywire->failure(&code), code);
    return texts;
  }
  for (int i = 0; i < 4; ++i)
    if (t[i]) texts[static_cast<std::size_t>(i)] = t[i];
  ywire->freeToday(&t[0], &t[1], &t[2], &t[3]);
  return texts;
}

YorewireFetcher::YorewireFetcher(Registration registered, Fetch fetch, Deliver deliver, UiPoster post,
                                 Worker::StartThread start)
    : registered_(std::move(registered)),
      fetch_(std::move(fetch)),
      deliver_(std::move(deliver)),
      worker_(std::move(post), std::move(start)) {}

void YorewireFetcher::StartFetch(bool userRequest) {
  worker_.Run<YorewireTexts>([fetch = fetch_](CancelToken&) { return fetch(); },
                             [this, userRequest](YorewireTexts texts) { deliver_(userRequest, std::move(texts)); },
                             YorewireTexts{});
}

}  // namespace ostrel
