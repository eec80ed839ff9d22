// The console's one line when no display could be reached.
#include "console/app/displayguard.h"

#include <xcb/xcb.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace ostrel {
namespace {

// A message held back, with its context's fields (the toolkit's literals).
struct Held {
  QtMsgType type;
  const char* file;
  int line;
  const char* function;
  const char* category;
  QString text;
};

// The standing guard's state (the toolkit may call the handler from any
// thread).
struct GuardState {
  std::mutex lock;
  std::vector<Held> held;
  QtMessageHandler previous = nullptr;
  RequestedDisplay display;
};
GuardState g_state;

// Whether the X display named answers and lets this user in.
bool DisplayAnswers(const std::string& name) {
  if (name.empty()) return false;
  xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
  bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

std::vector<Held> TakeHeld() {
  std::lock_guard<std::mutex> guard(g_state.lock);
  std::vector<Held> held;
  held.swap(g_state.held);
  return held;
}

// Back to the handler before the guard; the messages held are said through it.
void SayHeld() {
  qInstallMessageHandler(g_state.previous);
  for (const Held& h : TakeHeld())
    qt_message_output(h.type, QMessageLogContext(h.file, h.line, h.function, h.category), h.text);
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    std::lock_guard<std::mutex> guard(g_state.lock);
    g_state.held.push_back({type, context.file, context.line, context.function, context.category, text});
    return;
  }
  if (!DisplayAnswers(g_state.display.name)) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "%s\n", NoDisplayLine(g_state.display, wayland ? wayland : "").c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // The display answers: the toolkit failed for a reason of its own, which
  // its messages tell; it ends the process as it would have.
  SayHeld();
  qt_message_output(type, context, text);
}

}  // namespace

RequestedDisplay DisplayAskedFor(int argc, const char* const* argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-display" || arg == "--display") return {argv[i + 1], true};
  }
  const char* env = std::getenv("DISPLAY");
  return {env ? env : "", false};
}

std::string NoDisplayLine(const RequestedDisplay& display, std::string_view wayland) {
  std::string tried;
  if (!display.name.empty())
    tried = (display.fromCommandLine ? "-display " : "DISPLAY=") + display.name;
  else if (!wayland.empty())
    tried = "WAYLAND_DISPLAY=" + std::string(wayland);
  else
    tried = "DISPLAY and WAYLAND_DISPLAY are not set";
  return "ostrel: no display could be reached (" + tried +
         "); run it in a desktop session, or name a display: DISPLAY=:0 ostrel, or ostrel -display :0";
}

DisplayGuard::DisplayGuard(int argc, const char* const* argv) {
  g_state.display = DisplayAskedFor(argc, argv);
  g_state.previous = qInstallMessageHandler(&HoldMessage);
}

DisplayGuard::~DisplayGuard() { SayHeld(); }

}  // namespace ostrel
