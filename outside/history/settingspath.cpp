// Where the component finds "history.conf": $OSTREL_HISTORY_CONF, else beside
// the component's library (a build tree), else in the suite's data folder of
// the installation the library belongs to, found from the library's own
// place so that an installation works under any prefix.
#include <dlfcn.h>

#include <cstdlib>

#include "outside/history/settings.h"
#include "platform/fileio.h"

namespace ostrel {

std::string HistorySettingsPath() {
  if (const char* env = std::getenv(kHistorySettingsEnv); env && *env) return env;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&HistorySettingsPath), &info) || !info.dli_fname)
    return OSTREL_HISTORY_CONF_INSTALLED;
  std::string dir = DirectoryOf(info.dli_fname);
  std::string beside = dir + "/" + kHistorySettingsFile;
  if (IsReadableRegularFile(beside)) return beside;
  return dir + "/" + OSTREL_HISTORY_CONF_FROM_LIBDIR;
}

std::optional<HistorySettings> LoadHistorySettings() { return ReadHistorySettings(HistorySettingsPath()); }

}  // namespace ostrel
