// Start-up, heartbeat, the violation thread and Exit. The start-up sequence
// runs on the service thread in a fixed order: the search for another
// server, the settings and logs, the services, the first polls, the ready
// flag, and last the violation thread.
#include "server/server.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/atomicfile.h"
#include "platform/instancelock.h"
#include "platform/netsettings.h"
#include "platform/clock.h"
#include "protocol/codes.h"
#include "server/alerts.h"
#include "server/broadcast.h"
#include "server/config.h"
#include "server/database.h"
#include "server/discover.h"
#include "server/error.h"
#include "server/frontend.h"
#include "server/init.h"
#include "server/msgprcs.h"
#include "server/ping.h"
#include "server/query.h"
#include "server/ready.h"
#include "server/pollresponder.h"
#include "server/reqserv.h"
#include "server/requestlistener.h"
#include "server/statuspass.h"
#include "server/swinfo.h"
#include "server/syslist.h"
#include "server/usrinfo.h"

namespace ostrel::server {
namespace {

InstanceLock g_instance;

void ReleaseInstanceLock() { g_instance.release(); }

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr std::uint32_t kLoopback = 0x7F000001;


}  // namespace

bool AcquireInstanceLock() {
  if (!g_instance.acquire("OstrelServer3_0_Instance")) return false;
  SetLastRitesHook(&ReleaseInstanceLock);
  return true;
}

ListenerResult ListenForOstrelPoll(const Socket& pollSocket, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    Datagram d = ReceiveCode(pollSocket, static_cast<int>(left.count()));
    if (d.status == RecvStatus::TimedOut) return {};
    if (d.status == RecvStatus::Error) {
      REPORT_ERROR(SEV_WARNING, "Recvfrom failed", Dotted(d.from.addr), errno);
      continue;
    }
    if (d.status != RecvStatus::Code) continue;
    // Our own SERVER_POLL broadcasts arrive here too and are passed over.
    if (d.code == LISTENER_WAKEUP) return {ListenerResult::OwnWakeup, d.from.addr};
    if (d.code == SERVER_REPLY) return {ListenerResult::OtherServer, d.from.addr};
  }
}

ListenerResult DetectOtherServer(const Socket& pollSocket) {
  const NetSettings& net = Net();
  for (int i = 0; i < 6; ++i) {
    SendBroadcastMessage(SERVER_POLL, net.serverPollPort, net.broadcastAddr);
    Sleep(50);
  }
  // The socket was bound before the first poll, so every answer is queued on it.
  ListenerResult r = ListenForOstrelPoll(pollSocket, 500);
  if (r.found != ListenerResult::Nothing) return r;
  SendBroadcastMessage(LISTENER_WAKEUP, net.serverPollPort, kLoopback);
  r = ListenForOstrelPoll(pollSocket, 500);
  if (r.found == ListenerResult::Nothing) {
    // The wake-up was lost; nobody answered either way.
    REPORT_ERROR(SEV_WARNING, "Error terminating thread", "", 0);
    r.found = ListenerResult::OwnWakeup;
  }
  return r;
}

namespace {

void SearchForOtherServer() {
  OpenStage stage = OpenStage::Socket;
  Socket listener = OpenUdp(Net().serverPollPort, false, &stage);
  if (!listener) {
    REPORT_ERROR(SEV_CRITICAL, stage == OpenStage::Socket ? "Can't open datagram socket" : "Can't bind local address",
                 "", errno);
  }
  ListenerResult r = DetectOtherServer(listener);
  if (r.found != ListenerResult::OtherServer) return;
  std::string text = "Ostrel Server is already running at <" + Dotted(r.answerAddress) + ">";
  LogPrintf(Log::Error, "%s\n", text.c_str());
  Front().showMessageAndWait(text);
  CloseLogStream(Log::Error);
  EndProcess(1);
}

SystemResolver g_resolver;

void StartPollResponder() {
  static PollResponder responder(Net(), g_resolver);
  if (!responder.start()) {
    REPORT_ERROR(SEV_CRITICAL, "Can't bind local address", "", errno);
  }
}

// The process's descriptors, as its soft limit stands.
std::uint64_t DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

// Descriptors the rest of the program may hold at once: a status pass's
// pings, the relay's deliveries (each a connection and its body file), and
// some to spare for the logs, the listeners and the files of the
// housekeeping threads.
int DescriptorsBesideRequests() { return StatusPace{}.inFlight + 2 * Relay().maxDeliveries + 64; }

void StartRequestListener() {
  static RequestListener listener(Net(), g_resolver, kServerRequests,
                                  FitToDescriptors({}, DescriptorLimit(), DescriptorsBesideRequests()));
  switch (listener.start()) {
    case RequestListener::StartError::None: return;
    case RequestListener::StartError::Socket:
      REPORT_ERROR(SEV_CRITICAL, "Can't open stream socket", "", errno);
      break;
    case RequestListener::StartError::Bind:
      REPORT_ERROR(SEV_FATAL, "Can't bind local address", "", errno);
      break;
    case RequestListener::StartError::Listen:
      REPORT_ERROR(SEV_FATAL, "listen() error", "", errno);
      break;
    case RequestListener::StartError::Option:
      // Without its time-outs and non-blocking mode the listener could not
      // bound a peer's waits or be stopped.
      REPORT_ERROR(SEV_CRITICAL, "Unable to set the options of the listening socket", "", errno);
      break;
  }
}

}  // namespace

void StartServer() {
  if (!OpenStartupErrorLog()) {
    Front().showMessageAndWait("Unable to create file. Check permissions of Ostrel directory");
    EndProcess(1);
  }
  SearchForOtherServer();

  InitializeData();
  CreateConfigFileIfAbsent();
  ReadOptionsFromConfigFile();
  CreateDataDirectories();
  CheckDatabasePath();
  InitializeLogFiles();
  if (std::string why = Front().headlessReason(); !why.empty())
    LogPrintf(Log::Server, "Running headless: %s - %s", why.c_str(), CtimeText().c_str());
  RemoveStaleSpoolFile();
  RemoveTemporaryFiles("");
  RemoveTemporaryFiles(DatabaseDir());
  StartQueryLibrary();
  InitializePasswordFile();
  InitializeAlertInfoFile();
  FlushLogs();

  StartPollResponder();

  Front().setTray(TrayIcon::StartingUp, "OstrelServer: Discovering Network...");
  CheckPingAtStartup();
  DiscoverNetwork();
  UploadDBToSystemList();

  Front().armHeartbeat();
  StartRequestListener();
  SendBroadcastMessage(SERVER_UP, Net().clientPollPort, Net().broadcastAddr);
  PollAllSystems();
  UploadDBToSystemList();
  Sleep(1000);
  Ready().set();
  StartViolationThread();
  LogPrintf(Log::Server, "Server is UP - %s", CtimeText().c_str());
  Front().setTray(TrayIcon::Ready, "OstrelServer: Ready");
}

void TimerHandle() {
  // A flood that has ended still gets its summary line.
  FlushLogSummaries();
  if (SendBroadcastMessage(SERVER_UP, Net().clientPollPort, Net().broadcastAddr) != 0) {
    REPORT_ERROR(SEV_WARNING, "SERVERUP Broadcast error", "", errno);
    return;
  }
  LogPrintf(Log::Server, "SERVER_UP broadcasted - %s", CtimeText().c_str());
}

void ExitServer() {
  // The first caller ends the process; any other (a signal racing the tray's
  // Exit) waits for that end, so SERVER_DOWN goes out once.
  static std::atomic<bool> exiting{false};
  if (exiting.exchange(true))
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  LogPrintf(Log::Server, "Server is DOWN - %s\n", CtimeText().c_str());
  Front().removeTray();
  SendBroadcastMessage(SERVER_DOWN, Net().clientPollPort, Net().broadcastAddr);
  LogPrintf(Log::Server, "** SERVER DOWN ** Time: %s\n", CtimeText().c_str());
  CleanupQueryLibrary();
  // The instance lock goes last, after the logs are flushed, so that a new
  // server cannot start while this one still writes.
  EndProcess(0);
}

// ---- The violation thread --------------------------------------------------

std::chrono::milliseconds ViolationSchedule::pass(const std::function<int()>& check,
                                                  const std::function<void()>& broadcast) {
  if (due_) {
    // A failed check is retried after the interval, with no broadcast
    // meanwhile: the consoles are asked for reports only once the table stands.
    if (check() != 0) return kPassInterval;
    lastCheck_ = clock_.now();
    due_ = false;
  }
  if (clock_.now() - lastCheck_ >= kDaily) {
    due_ = true;
    return std::chrono::milliseconds(0);
  }
  broadcast();
  return kPassInterval;
}

namespace {

void AlertSoftwareViolations(std::stop_token stop) {
  static SystemClock clock;
  ViolationSchedule schedule(clock);
  std::mutex lock;
  std::condition_variable_any wake;
  auto check = [] { return CheckSoftwareViolation(); };
  auto broadcast = [] { SendBroadcastMessage(GETSYSINFO, Net().clientPollPort, Net().broadcastAddr); };
  while (!stop.stop_requested()) {
    auto wait = schedule.pass(check, broadcast);
    std::unique_lock<std::mutex> guard(lock);
    wake.wait_for(guard, stop, wait, [] { return false; });
  }
}

}  // namespace

void StartViolationThread() {
  static std::jthread thread;
  try {
    thread = std::jthread(AlertSoftwareViolations);
  } catch (const std::system_error& e) {
    REPORT_ERROR(SEV_CRITICAL, "CreateThread() failed for AlertSoftwareViolations", "", e.code().value());
  }
}

}  // namespace ostrel::server
