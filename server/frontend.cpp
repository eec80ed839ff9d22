// The front end in use, and the headless one.
#include "server/frontend.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ostrel::server {
namespace {

HeadlessFrontEnd g_headless;
// This starts at the headless front end, and SetFrontEnd never stores null, so Front() always has
// one to return.
std::atomic<FrontEnd*> g_frontEnd{&g_headless};
// Atomic because armHeartbeat and the loop that polls heartbeatArmed may run on different threads.
std::atomic<bool> g_heartbeatArmed{false};
std::mutex g_reasonLock;
std::string g_headlessReason = "no tray front end";

}  // namespace

FrontEnd& Front() { return *g_frontEnd.load(); }
void SetFrontEnd(FrontEnd* frontEnd) { g_frontEnd.store(frontEnd ? frontEnd : &g_headless); }

void ShowServerMessage(std::string_view text) { Front().showMessage(text); }
void ShowServerMessageAndWait(std::string_view text) { Front().showMessageAndWait(text); }

void HeadlessFrontEnd::showMessage(std::string_view text) {
  // The text is flushed at once so that it shows before the caller goes on.
  std::fprintf(stderr, "OstrelServer: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

void HeadlessFrontEnd::armHeartbeat() { g_heartbeatArmed.store(true); }
bool HeadlessFrontEnd::heartbeatArmed() const { return g_heartbeatArmed.load(); }

std::string HeadlessFrontEnd::headlessReason() const {
  // The string is copied out under the lock, so a reader never sees it while setHeadlessReason
  // replaces it.
  std::lock_guard<std::mutex> guard(g_reasonLock);
  return g_headlessReason;
}

void HeadlessFrontEnd::setHeadlessReason(std::string why) {
  std::lock_guard<std::mutex> guard(g_reasonLock);
  g_headlessReason = std::move(why);
}

}  // namespace ostrel::server
