// Where the component finds "history.conf": $OSTREL_HISTORY_CONF, else beside
// the component's library (a build tree), else in the settings folder
// /etc/ostrel, where every installation puts it.
#include <dlfcn.h>

#include <cstdlib>

#include "outside/history/settings.h"
#include "platform/adminsettings.h"
#include "platform/fileio.h"

namespace ostrel {

std::string HistorySettingsPath() {
  if (const char* env = std::getenv(kHistorySettingsEnv); env && *env) return env;
  const std::string installed = std::string(kSettingsDir) + "/" + kHistorySettingsFile;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&HistorySettingsPath), &info) || !info.dli_fname) return installed;
  std::string beside = DirectoryOf(info.dli_fname) + "/" + kHistorySettingsFile;
  return IsReadableRegularFile(beside) ? beside : installed;
}

std::optional<HistorySettings> LoadHistorySettings() { return ReadHistorySettings(HistorySettingsPath()); }

}  // namespace ostrel
