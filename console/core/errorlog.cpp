#include "console/core/errorlog.h"
#include <cstdio>
#include <mutex>
#include "console/core/startdir.h"
namespace ostrel {
namespace { std::mutex g_lock; }
void WriteErrorLog(std::string_view message, int code) {
  std::lock_guard<std::mutex> guard(g_lock);
  FILE* f = std::fopen(StartPath("OstrelCliLog").c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%.*s, Code = %d\n", static_cast<int>(message.size()), message.data(), code);
  std::fclose(f);
}
void EmptyErrorLog() {
  FILE* f = std::fopen(StartPath("OstrelCliLog").c_str(), "w");
  if (f) std::fclose(f);
}
}
