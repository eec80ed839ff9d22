// A query with a software criterion and a drive criterion over 10,000
// machine database files, against reading the same files once in the same
// run (page cache warm for both). The figure is the ratio of the two times:
// what matching costs on top of the reading that any query must do. The
// library reads on every processor; the same reading spread over as many
// threads is the second reference, the one that leaves only the matching.
// Arguments: [machines] (default 10000) [rounds] (default 5).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "console/inventory/querycriteria.h"
#include "ostrelquery.h"
#include "platform/machinedir.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"

using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int machines = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/ostrel-query-bench-XXXXXX";
  const std::string dir = std::string(::mkdtemp(tmpl)) + "/";

  std::vector<std::string> names;
  std::string list;
  for (int i = 0; i < machines; ++i) {
    names.push_back("pc" + std::to_string(i));
    Bytes file = EncodeMachineFile(BuildReport(bench::TypicalMachine(i))).value();
    std::FILE* f = std::fopen((dir + names.back()).c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    list += (i ? ";" : "") + names.back();
  }

  QueryCriteria q;
  q.c(40) = "Office*";  // one machine in ten
  q.c(22) = "hard drive";
  q.c(24) = "100";  // free space of at least 100 GB: about half of them
  NormaliseCriteria(q);
  const Bytes record = EncodeQuery(q).value();
  OstrelQueryInitialize(dir.c_str());

  const unsigned processors = bench::Processors();
  double bestRead = 1e9, bestSpread = 1e9, bestQuery = 1e9;
  std::size_t bytes = 0, matched = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    bytes = bench::ReadFilesOnce(dir, names, 1);
    bestRead = std::min(bestRead, Seconds(Clock::now() - start));

    start = Clock::now();
    bench::ReadFilesOnce(dir, names, processors);
    bestSpread = std::min(bestSpread, Seconds(Clock::now() - start));

    start = Clock::now();
    char* result = OstrelQueryMachineInfo(record.data(), record.size(), list.c_str());
    bestQuery = std::min(bestQuery, Seconds(Clock::now() - start));
    std::string text = result ? result : "";
    OstrelQueryFreeResult(result);
    matched = text.empty() ? 0 : 1 + std::count(text.begin(), text.end(), ';');
  }
  OstrelQueryCleanup();
  std::filesystem::remove_all(dir);

  std::printf("machines %d, %.1f MB of reports, %zu matched\n", machines, bytes / 1e6, matched);
  std::printf("read once: %.1f ms   read once on %u threads: %.1f ms   query: %.1f ms\n", bestRead * 1e3,
              processors, bestSpread * 1e3, bestQuery * 1e3);
  std::printf("ratio query / read once: %.2f (aim: at most 1.25); query / read once on %u threads: %.2f\n",
              bestQuery / bestRead, processors, bestQuery / bestSpread);
  return 0;
}
