// The front end in use, and the headless one.
#include "server/frontend.h"

#include <atomic>
#include <cstdio>

namespace ostrel::server {
namespace {

HeadlessFrontEnd g_headless;
std::atomic<FrontEnd*> g_frontEnd{&g_headless};
std::atomic<bool> g_heartbeatArmed{false};

}  // namespace

FrontEnd& Front() { return *g_frontEnd.load(); }
void SetFrontEnd(FrontEnd* frontEnd) { g_frontEnd.store(frontEnd ? frontEnd : &g_headless); }

void ShowServerMessage(std::string_view text) { Front().showMessage(text); }

void HeadlessFrontEnd::showMessage(std::string_view text) {
  std::fprintf(stderr, "OstrelServer: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

void HeadlessFrontEnd::armHeartbeat() { g_heartbeatArmed.store(true); }
bool HeadlessFrontEnd::heartbeatArmed() const { return g_heartbeatArmed.load(); }

}  // namespace ostrel::server
