// What the benchmarks share: a server process started on loopback with its
// ports and broadcast address moved off the defaults, timing, the concurrent
// client loop that measures connections per second and latency, and the
// plain reading of machine files that the database benchmarks measure against.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "protocol/machinereport.h"
#include "protocol/noterecord.h"

namespace ostrel::bench {

// Loopback-only network settings for a benchmark run (base port + 0..3).
void UseLoopbackNetwork(std::uint16_t basePort);

// The real ostrel-server, started in a fresh working folder; stopped with SIGTERM.
class ServerProcess {
 public:
  ServerProcess(const std::string& binary, const std::string& workdir);
  ~ServerProcess();
  // Waits until the server has logged that it is up.
  bool waitUntilUp(std::chrono::seconds limit);
  const std::string& workdir() const { return workdir_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string workdir_;
};

struct LoadResult {
  long connections = 0;
  long failures = 0;
  double seconds = 0;
  double p50ms = 0, p99ms = 0;
  double perSecond() const { return seconds > 0 ? connections / seconds : 0; }
};

// Runs `clients` threads, each doing `exchange` back to back, until `total`
// exchanges are done; an exchange returns false when it failed.
LoadResult RunLoad(int clients, long total, const std::function<bool()>& exchange);
// The same for each of several exchanges, `total` each, in `rounds` short
// rounds taken in turn, so that all of them meet the same load of the
// machine however it changes during the run.
std::vector<LoadResult> RunSideBySide(int clients, long total, int rounds,
                                      const std::vector<std::function<bool()>>& exchanges);
// The same for a while rather than for a number of exchanges.
LoadResult RunLoadFor(int clients, std::chrono::milliseconds duration, const std::function<bool()>& exchange);

// GETVERSION to 127.0.0.1 on a new connection: true when 00 01 came back and
// the server then closed.
bool AskVersion(std::uint16_t port);

std::string Describe(const LoadResult& r);

// Machine i of a typical office network: two drives, a printer, a few dozen
// devices and a few hundred installed packages (about 10 KB of report); one
// machine in ten has "office-suite".
MachineReport TypicalMachine(int i);
// The licence table's database in "db/": machine files of `products`
// products each, drawn from a pool of twice as many named like real ones.
// Written plainly, without the sync of an upload, so that making thousands
// does not take minutes.
class LicenceDatabase {
 public:
  LicenceDatabase(int products, unsigned seed);
  // "db/pcNNNNN" of machine m, with a fresh draw of products.
  void write(int m);

 private:
  int products_;
  std::vector<std::string> pool_;
  std::mt19937 rng_;
};
// Machines 0 to machines - 1 of it.
void MakeLicenceDatabase(int machines, int products);
// The middle of the values (the upper one of an even count).
double Median(std::vector<double> values);
// Reads each named file of `dir` whole, once, in process, on `threads`
// threads that take a few names at a time; the bytes of the reports read.
std::size_t ReadFilesOnce(const std::string& dir, const std::vector<std::string>& names, unsigned threads);
// The processors there are, at least 1.
unsigned Processors();
std::string ProgramBeside(const char* argv0, const std::string& relative);
// The servers a benchmark runs side by side: those the arguments name from
// `first` on, else the one beside this program.
std::vector<std::string> ServersToCompare(int argc, char** argv, int first);
// A fresh folder under /tmp for runs of the real server, whose servers read
// the administrator's settings written there (account "Administrator",
// password "bench", salt "JX").
std::string AdminBenchFolder(const std::string& benchmark);
// AdminBenchFolder's folder, made the working folder, with a licence database
// of `machines` machines of `products` products built in it; said on standard
// output, flushed before any server is forked.
std::string LicenceBenchFolder(const std::string& benchmark, int machines, int products);

// A note forwarded by the server, as the console's command port hands it
// to the main frame: from pc9 to pc1, titled "Bench", with the body.
ForwardedNote ForwardedBenchNote(const std::string& body);
// A field of this process's status, in KiB ("VmRSS:", "VmHWM:").
long StatusKib(const char* field);
// `binary case ARGS...` in a process of its own, its errors silenced and
// stopped after the limit: the first line it printed; none when it did
// not end in time. A case works in the folder `folder` followed by its
// process id, which is removed when the case had to be stopped.
std::optional<std::string> RunCaseProcess(const std::string& binary, const std::vector<std::string>& args,
                                          int limitSeconds, const std::string& folder);

}  // namespace ostrel::bench
