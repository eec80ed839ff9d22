// The query library's entry points: the database directory it was given, and
// one query over the machine files the server lists, read on several threads.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/query/match.h"
#include "outside/query/ostrelquery.h"
#include "outside/query/queryrecord.h"
#include "platform/machinedir.h"
#include "platform/parallel.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"

namespace ostrel::query {
namespace {

std::mutex g_lock;
std::optional<std::string> g_databaseDir;  // set between initialise and clean-up

// A file that cannot be read whole or parsed is passed over: one damaged
// file must not hide every other machine.
bool MachineMatches(const QueryRecord& query, const std::string& dir, std::string_view name) {
  if (!IsPlainMachineName(name)) return false;
  MachineFileRead file = ReadMachineFile(MachineFilePath(dir, name));
  return file.status == MachineFileStatus::Ok && ReportMatches(query, file.report);
}

std::vector<std::string_view> SplitList(std::string_view fileList) {
  std::vector<std::string_view> names;
  while (!fileList.empty()) {
    std::size_t semi = fileList.find(';');
    names.push_back(fileList.substr(0, semi));
    fileList.remove_prefix(semi == std::string_view::npos ? fileList.size() : semi + 1);
  }
  return names;
}

// The files are read and matched on every processor, a few names at a time:
// reading is most of a query's work.
std::string RunQuery(const QueryRecord& query, const std::string& dir, std::string_view fileList) {
  constexpr std::size_t kNamesPerTake = 16;
  constexpr std::size_t kNamesPerThread = 256;  // fewer are read on the calling thread alone
  const std::vector<std::string_view> names = SplitList(fileList);
  std::vector<char> matched(names.size(), 0);
  ForEachChunk(names.size(), kNamesPerTake, WorkerCount(names.size(), kNamesPerThread),
               [&](unsigned, std::size_t begin, std::size_t end) {
                 for (std::size_t i = begin; i < end; ++i) matched[i] = MachineMatches(query, dir, names[i]);
               });
  std::vector<std::string> matches;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (matched[i]) matches.emplace_back(names[i]);
  return JoinNames(std::move(matches));
}

char* OwnedCopy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace
}  // namespace ostrel::query

using namespace ostrel::query;

extern "C" __attribute__((visibility("default"))) int OstrelQueryInitialize(const char* databaseDir) {
  if (!databaseDir) return -1;
  std::lock_guard<std::mutex> guard(g_lock);
  try {
    g_databaseDir = databaseDir;
  } catch (...) {
    return -1;
  }
  return 0;
}

extern "C" __attribute__((visibility("default"))) char* OstrelQueryMachineInfo(const unsigned char* record,
                                                                              size_t recordLength,
                                                                              const char* fileList) {
  if (!record || !fileList) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_databaseDir) return nullptr;
  std::optional<QueryRecord> query = DecodeQueryRecord({record, recordLength});
  if (!query) return nullptr;
  try {
    return OwnedCopy(RunQuery(*query, *g_databaseDir, fileList));
  } catch (...) {
    return nullptr;
  }
}

extern "C" __attribute__((visibility("default"))) void OstrelQueryFreeResult(char* result) { std::free(result); }

extern "C" __attribute__((visibility("default"))) int OstrelQueryCleanup(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_databaseDir.reset();
  return 0;
}
