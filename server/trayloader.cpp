// Loading the tray module, and the server's side of what it may call.
#include "server/trayloader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/adminsettings.h"
#include "platform/version.h"
#include "server/database.h"
#include "server/ready.h"
#include "server/server.h"

namespace ostrel::server {
namespace {

// Forwards each TrayHost call to the server's own function of the same job; its only state is
// update_, through which a second database update is refused while one is still running.
class ServerHost final : public TrayHost {
 public:
  void setFrontEnd(FrontEnd* front) override { SetFrontEnd(front); }
  void heartbeat() override { TimerHandle(); }
  [[noreturn]] void exit() override { ExitServer(); }
  bool ready() override { return Ready().isSet(); }
  bool startDatabaseUpdate(std::function<void()> done) override { return update_.start(std::move(done)); }
  bool databaseUpdateRunning() override { return update_.running(); }
  PasswordOutcome passwordOk(std::string_view current, std::string_view newPassword,
                             std::string_view confirm) override {
    return ConfigPasswordOk(current, newPassword, confirm);
  }
  AlertOpenOutcome openAlerts() override { return OpenAlertDialog(); }
  AlertOkOutcome alertsOk(const AlertInfo& fields) override { return ConfigAlertOk(fields); }

 private:
  // The one update tracker of the server host, running UpdateOstrelDatabase each time it starts.
  DatabaseUpdate update_{&UpdateOstrelDatabase};
};

// Taken from the program's folder, an installation works under any prefix,
// and a sanitizer that intercepts dlopen (and so hides the program's run
// path) does not lose it.
std::vector<std::string> TrayPlaces() {
  // Both places hang off the program's folder: the installed module first, the build's second, so
  // an installed module wins when both exist.
  const std::string dir = ProgramDir() + "/";
  return {dir + OSTREL_TRAY_INSTALLED + "/" + kTrayModuleFile, dir + OSTREL_TRAY_BUILT + "/" + kTrayModuleFile};
}

}  // namespace

// Without a named display nothing is loaded. A missing file is passed over without a word; a file
// that exists but fails (no load, no entry, wrong version) adds its reason and the next place is
// still tried. With no file anywhere, reasons stays empty and the answer is "not installed".
LoadedTray LoadTrayModule() {
  const std::string display = NamedDisplay();
  if (display.empty()) return {nullptr, kNoDisplay};
  std::string reasons;
  for (const std::string& place : TrayPlaces()) {
    if (::access(place.c_str(), F_OK) != 0) continue;
    // RTLD_NOW resolves every symbol now, so a module whose toolkit libraries are missing fails
    // here with dlerror's text instead of at a later call.
    void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror is read at once, before dlsym can replace its message.
    const char* why = handle ? nullptr : ::dlerror();
    using Entry = const TrayModule* (*)();
    auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, kTrayModuleEntry)) : nullptr;
    const TrayModule* module = entry ? entry() : nullptr;
    // Versions are C strings, compared by content; only an exact match is taken.
    if (module && std::strcmp(module->version, kOstrelVersion) == 0) return {module, {}};
    // Example: a module of another version gives "<place> is of version <its>, the server of
    // <ours>"; a library without the entry gives "<place> is no tray front end".
    std::string said = why ? why
                       : !module ? place + " is no tray front end"
                                 : place + " is of version " + module->version + ", the server of " + kOstrelVersion;
    // Reasons of several places are joined with "; ".
    reasons += (reasons.empty() ? "" : "; ") + said;
  }
  if (reasons.empty()) return {nullptr, "the tray front end (ostrel-server-tray) is not installed"};
  return {nullptr, "the tray front end cannot be loaded: " + reasons};
}

// One host for the whole process, made on the first call and handed out on every later one.
TrayHost& ServerTrayHost() {
  static ServerHost host;
  return host;
}

}  // namespace ostrel::server
