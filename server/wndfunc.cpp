// The program entry: one server per machine, then the tray front end when it
// is installed and a desktop with a notification area is there, else the
// headless one, where SIGTERM and SIGINT do what the tray menu's Exit does.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "server/cmdline.h"
#include "server/error.h"
#include "server/frontend.h"
#include "server/server.h"
#include "server/trayloader.h"

namespace ostrel::server {
namespace {

constexpr auto kHeartbeat = std::chrono::seconds(20);

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

void StartServiceThread() {
  std::thread([] { StartServer(); }).detach();
}

// The headless main thread: the heartbeat and the control signals.
[[noreturn]] void RunHeadless() {
  HeadlessFrontEnd& front = static_cast<HeadlessFrontEnd&>(Front());
  StartServiceThread();
  sigset_t set = ControlSignals();
  auto nextBeat = std::chrono::steady_clock::time_point::max();
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (front.heartbeatArmed() && nextBeat == std::chrono::steady_clock::time_point::max()) nextBeat = now + kHeartbeat;
    if (now >= nextBeat) {
      TimerHandle();
      nextBeat += kHeartbeat;
      continue;
    }
    auto wait = std::min<std::chrono::steady_clock::duration>(nextBeat - now, std::chrono::milliseconds(250));
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    int sig = sigtimedwait(&set, nullptr, &ts);
    if (sig == SIGTERM || sig == SIGINT) ExitServer();
    if (sig == SIGHUP) HeadlessDatabaseUpdate();
  }
}

}  // namespace
}  // namespace ostrel::server

int main(int argc, char** argv) {
  using namespace ostrel::server;
  signal(SIGPIPE, SIG_IGN);
  // Every thread inherits the blocked control signals; only the main loop
  // (or the tray's signal thread) takes them.
  sigset_t set = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  if (auto status = RunCommandLineForm(argc, argv)) return *status;
  LoadedTray loaded = LoadTrayModule();
  TrayProbe tray = loaded.module ? loaded.module->probe(argc, argv) : TrayProbe{false, loaded.why};
  if (!AcquireInstanceLock()) {
    const char* refusal = "Ostrel Server is already running on this system";
    if (tray.available) loaded.module->showRefusal(refusal);
    else std::fprintf(stderr, "OstrelServer: %s\n", refusal);
    return 1;
  }
  if (tray.available) {
    // The event loop can also end from outside (the session ending): the
    // server then stops as it would from its Exit, before anything is torn down.
    loaded.module->run(argc, argv, ServerTrayHost(), &StartServiceThread);
    ExitServer();
  }
  static_cast<HeadlessFrontEnd&>(Front()).setHeadlessReason(tray.why);
  RunHeadless();
}
