// The tray front end is a module of its own (ostrel-server-tray.so, in the
// package ostrel-server-tray), so that the server itself needs no toolkit
// and a headless host installs no desktop with it. The server loads the
// module at start when a display is named and the module is installed
// (server/trayloader.h); the module reaches the server only through the
// TrayHost it is given, and the server reaches the module only through the
// TrayModule it exports.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "server/dialogs.h"
#include "server/frontend.h"

namespace ostrel::server {

// What the tray's icon, menu and dialogs ask of the server.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual void setFrontEnd(FrontEnd* front) = 0;
  // The 20-second heartbeat.
  virtual void heartbeat() = 0;
  // The menu's Exit, and SIGTERM: never returns.
  [[noreturn]] virtual void exit() = 0;
  virtual bool ready() = 0;
  // "Update Ostrel Database" off the caller's thread: false when one runs
  // already; done runs on the update's thread when it has ended.
  virtual bool startDatabaseUpdate(std::function<void()> done) = 0;
  virtual bool databaseUpdateRunning() = 0;
  virtual PasswordOutcome passwordOk(std::string_view current, std::string_view newPassword,
                                     std::string_view confirm) = 0;
  virtual AlertOpenOutcome openAlerts() = 0;
  virtual AlertOkOutcome alertsOk(const AlertInfo& fields) = 0;
};

// Whether a display with a notification area is there to show the icon, and
// when not, why (for the server's log).
struct TrayProbe {
  bool available = false;
  std::string why;
};

// What the module gives the server. The two are built together and speak
// C++ to each other, so the server takes only a module of its own version.
struct TrayModule {
  // First, in every version, so that any module can be asked for it.
  const char* version;
  // Tries the display first in a child process, because the toolkit ends
  // the process that cannot reach its display; only then makes the
  // application object here.
  TrayProbe (*probe)(int& argc, char** argv);
  // Runs the tray front end on the main thread; startService starts the core.
  int (*run)(int argc, char** argv, TrayHost& host, void (*startService)());
  // A message box for a start that stops before the tray is up (after a
  // probe that found the tray).
  void (*showRefusal)(std::string_view text);
};

// The module's one export: extern "C" const TrayModule* OstrelServerTrayModule().
inline constexpr char kTrayModuleEntry[] = "OstrelServerTrayModule";
inline constexpr char kTrayModuleFile[] = "ostrel-server-tray.so";

// Why there is no tray when the session names no display.
inline constexpr char kNoDisplay[] = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";

// The display the session names: X11's, else Wayland's; empty without one.
inline std::string NamedDisplay() {
  if (const char* x = std::getenv("DISPLAY"); x && *x) return x;
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return w ? w : "";
}

}  // namespace ostrel::server
