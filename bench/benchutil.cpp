// Shared benchmark helpers.
#include "bench/benchutil.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/machinedir.h"
#include "platform/parallel.h"
#include "platform/socket.h"
#include "protocol/machinefile.h"

namespace ostrel::bench {

void UseLoopbackNetwork(std::uint16_t basePort) {
  setenv("OSTREL_BROADCAST_ADDR", "127.255.255.255", 1);
  setenv("OSTREL_SERVER_REQUEST_PORT", std::to_string(basePort).c_str(), 1);
  setenv("OSTREL_SERVER_POLL_PORT", std::to_string(basePort + 1).c_str(), 1);
  setenv("OSTREL_CLIENT_POLL_PORT", std::to_string(basePort + 2).c_str(), 1);
  setenv("OSTREL_CLIENT_COMMAND_PORT", std::to_string(basePort + 3).c_str(), 1);
}

ServerProcess::ServerProcess(const std::string& binary, const std::string& workdir) : workdir_(workdir) {
  pid_ = ::fork();
  if (pid_ == 0) {
    if (::chdir(workdir.c_str()) != 0) _exit(127);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (!std::freopen("server.out", "w", stdout) || !std::freopen("server.err", "w", stderr)) _exit(127);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool ServerProcess::waitUntilUp(std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream log(workdir_ + "/log/server.log");
    std::stringstream ss;
    ss << log.rdbuf();
    if (ss.str().find("Server is UP") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

namespace {

// What a load run measured, with every latency kept so that runs can be added.
struct Measured {
  long failures = 0;
  double seconds = 0;
  std::vector<double> latencies;  // ms

  void add(const Measured& m) {
    failures += m.failures;
    seconds += m.seconds;
    latencies.insert(latencies.end(), m.latencies.begin(), m.latencies.end());
  }
  LoadResult result() {
    LoadResult r;
    r.seconds = seconds;
    r.connections = static_cast<long>(latencies.size());
    r.failures = failures;
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
      r.p50ms = latencies[latencies.size() / 2];
      r.p99ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    return r;
  }
};

// Runs `clients` threads, each doing `exchange` back to back while `another`
// says so.
Measured RunLoadWhile(int clients, const std::function<bool()>& another, const std::function<bool()>& exchange) {
  Measured m;
  std::atomic<long> failures{0};
  std::mutex lock;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      std::vector<double> mine;
      while (another()) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = exchange();
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) ++failures;
        mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
      std::lock_guard<std::mutex> guard(lock);
      m.latencies.insert(m.latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.failures = failures;
  return m;
}

Measured RunCount(int clients, long total, const std::function<bool()>& exchange) {
  std::atomic<long> next{0};
  return RunLoadWhile(clients, [&] { return next.fetch_add(1) < total; }, exchange);
}

}  // namespace

LoadResult RunLoad(int clients, long total, const std::function<bool()>& exchange) {
  return RunCount(clients, total, exchange).result();
}

std::vector<LoadResult> RunSideBySide(int clients, long total, int rounds,
                                      const std::vector<std::function<bool()>>& exchanges) {
  // The same client threads take every turn; a barrier ends each turn, and
  // a turn's time runs from the end of the one before.
  const int kinds = static_cast<int>(exchanges.size());
  const int turns = rounds * kinds;
  std::vector<Measured> sums(exchanges.size());
  std::atomic<long> next{0};
  int turn = -1;  // the turn that runs; -1 while the threads get ready
  auto turnStarted = std::chrono::steady_clock::now();
  auto endTurn = [&]() noexcept {
    auto now = std::chrono::steady_clock::now();
    if (turn >= 0) sums[static_cast<std::size_t>(turn % kinds)].seconds += std::chrono::duration<double>(now - turnStarted).count();
    ++turn;
    next = 0;
    turnStarted = now;
  };
  std::barrier sync(clients, endTurn);
  std::mutex lock;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      sync.arrive_and_wait();
      for (int t = 0; t < turns; ++t) {
        const int kind = t % kinds, round = t / kinds;
        const long share = total / rounds + (round < total % rounds ? 1 : 0);
        Measured mine;
        while (next.fetch_add(1) < share) {
          auto t0 = std::chrono::steady_clock::now();
          if (!exchanges[static_cast<std::size_t>(kind)]()) ++mine.failures;
          auto t1 = std::chrono::steady_clock::now();
          mine.latencies.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        {
          std::lock_guard<std::mutex> guard(lock);
          sums[static_cast<std::size_t>(kind)].add(mine);
        }
        sync.arrive_and_wait();
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<LoadResult> results;
  for (Measured& m : sums) results.push_back(m.result());
  return results;
}

LoadResult RunLoadFor(int clients, std::chrono::milliseconds duration, const std::function<bool()>& exchange) {
  auto until = std::chrono::steady_clock::now() + duration;
  return RunLoadWhile(clients, [&] { return std::chrono::steady_clock::now() < until; }, exchange).result();
}

bool AskVersion(std::uint16_t port) {
  Socket s = ConnectTcp({htonl(INADDR_LOOPBACK), port}, 5000);
  if (!s) return false;
  const std::uint8_t request[2] = {0x18, 0x10};
  if (!SendAll(s, request, 2)) return false;
  std::uint8_t reply[2];
  if (ReceiveData(s, reply, 2, 5000) != 2 || reply[0] != 0x00 || reply[1] != 0x01) return false;
  std::uint8_t more;
  return ReceiveData(s, &more, 1, 5000) == 0;  // then the server closes
}

std::string Describe(const LoadResult& r) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%ld exchanges in %.2f s = %.0f/s, p50 %.2f ms, p99 %.2f ms, %ld failed",
                r.connections, r.seconds, r.perSecond(), r.p50ms, r.p99ms, r.failures);
  return buf;
}

std::size_t ReadFilesOnce(const std::string& dir, const std::vector<std::string>& names, unsigned threads) {
  constexpr std::size_t kTake = 16;
  std::atomic<std::size_t> bytes{0};
  ForEachChunk(names.size(), kTake, threads, [&](unsigned, std::size_t begin, std::size_t end) {
    std::size_t mine = 0;
    for (std::size_t i = begin; i < end; ++i) mine += ReadMachineFile(MachineFilePath(dir, names[i])).report.size();
    bytes += mine;
  });
  return bytes;
}

LicenceDatabase::LicenceDatabase(int products, unsigned seed) : products_(products), rng_(seed) {
  std::filesystem::create_directories("db");
  for (int i = 0; i < 2 * products; ++i)
    pool_.push_back("Vendor " + std::to_string(i % 37) + " Product " + std::to_string(i) + " Version 4." +
                    std::to_string(i % 10));
}

void LicenceDatabase::write(int m) {
  MachineReport r;
  char name[16];
  std::snprintf(name, sizeof name, "pc%05d", m);
  r.hardware.systemName = name;
  r.hardware.osName = "Debian GNU/Linux 12";
  std::shuffle(pool_.begin(), pool_.end(), rng_);
  for (int p = 0; p < products_; ++p) r.software.push_back({pool_[static_cast<std::size_t>(p)], false});
  std::ofstream(std::string("db/") + name, std::ios::binary) << AsString(EncodeMachineFile(BuildReport(r)).value());
}

void MakeLicenceDatabase(int machines, int products) {
  LicenceDatabase db(products, 7);
  for (int m = 0; m < machines; ++m) db.write(m);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

unsigned Processors() { return std::max(1u, std::thread::hardware_concurrency()); }

std::string ProgramBeside(const char* argv0, const std::string& relative) {
  std::string self = argv0;
  auto slash = self.rfind('/');
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return std::filesystem::absolute(dir + "/../" + relative).lexically_normal().string();
}

std::vector<std::string> ServersToCompare(int argc, char** argv, int first) {
  std::vector<std::string> servers;
  for (int i = first; i < argc; ++i) servers.push_back(std::filesystem::absolute(argv[i]).string());
  if (servers.empty()) servers.push_back(ProgramBeside(argv[0], "server/ostrel-server"));
  return servers;
}

std::string AdminBenchFolder(const std::string& benchmark) {
  std::string tmpl = "/tmp/ostrel-" + benchmark + "-bench-XXXXXX";
  const std::filesystem::path base = ::mkdtemp(tmpl.data());
  std::ofstream(base / "bench.settings") << "AdminAccount=Administrator\nAdminInitialPassword=bench\nPasswordSalt=JX\n";
  ::setenv("OSTREL_SERVER_SETTINGS", (base / "bench.settings").c_str(), 1);
  return base.string();
}

std::string LicenceBenchFolder(const std::string& benchmark, int machines, int products) {
  const std::string base = AdminBenchFolder(benchmark);
  std::filesystem::current_path(base);
  std::printf("building %d machine files of %d products in %s ...\n", machines, products, base.c_str());
  std::fflush(stdout);  // before the servers are forked
  MakeLicenceDatabase(machines, products);
  return base;
}

ForwardedNote ForwardedBenchNote(const std::string& body) {
  NoteHeader header;
  header.sender = "pc9";
  header.recipients.To = "pc1";
  NoteRecord record;
  record.Title = "Bench";
  Bytes buffers = WriteForwardedNoteHeader(header);
  const Bytes control = *WriteNoteRecord(record);
  const ForwardedNoteFields fields{.id = 7,
                                   .header = static_cast<std::uint32_t>(buffers.size()),
                                   .control = static_cast<std::uint32_t>(control.size()),
                                   .body = static_cast<std::uint32_t>(body.size())};
  buffers.insert(buffers.end(), control.begin(), control.end());
  buffers.insert(buffers.end(), body.begin(), body.end());
  return *ForwardedNote::Whole(fields, std::move(buffers));
}

long StatusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

std::optional<std::string> RunCaseProcess(const std::string& binary, const std::vector<std::string>& args,
                                          int limitSeconds, const std::string& folder) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    // Qt's notes about the offscreen platform are not figures.
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 2);
    std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>("case")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    std::filesystem::remove_all(folder + std::to_string(pid));
  }
  char line[256] = {};
  ssize_t n = ::read(out[0], line, sizeof line - 1);
  ::close(out[0]);
  if (!ended || n <= 0) return std::nullopt;
  return std::string(line, static_cast<std::size_t>(n));
}

MachineReport TypicalMachine(int i) {
  MachineReport m;
  auto& h = m.hardware;
  h.processorType = "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
  h.processorSpeed = "1600 MHz";
  h.processorVendor = "GenuineIntel";
  h.processorCount = 8;
  h.memory = 16000.0f;
  h.osName = "Debian GNU/Linux 12 (bookworm)";
  h.ipAddress = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
  h.systemName = "pc" + std::to_string(i);
  h.userName = "user" + std::to_string(i);
  h.upTime = " 3 Days,  4 Hours, 12 Minutes";
  h.drives = {{"/", 250.0f, static_cast<float>(i % 200), "Hard Drive"}, {"/dev/sr0", 0, 0, "CD-ROM Drive"}};
  h.printers = {{"Office Laser", "ipp://printsrv/office", 0, "Network", "Ready"}};
  for (const char* cls : {"Display", "Keyboard", "Mouse", "Net", "Ports", "Disk", "Sound", "USB"}) {
    DeviceClass c{cls, {}};
    for (int d = 0; d < 5; ++d) c.devices.push_back({std::string(cls) + " device " + std::to_string(d),
                                                     "Generic description of the device", "Some Maker Inc.", 0, 0});
    h.deviceClasses.push_back(c);
  }
  for (int s = 0; s < 400; ++s) m.software.push_back({"package-number-" + std::to_string(s)});
  if (i % 10 == 0) m.software.push_back({"office-suite"});
  return m;
}

}  // namespace ostrel::bench
