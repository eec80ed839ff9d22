// The console's licence window and its grids, measured in one run.
//
//   licencewindow_bench table [machines] [products] [rounds]
//     The server core builds the licence table from `machines` machine files
//     of `products` products each (GET_SOFTWARE_INFO on loopback, beside one
//     read of the same files on one thread); then a console in a fresh
//     process shows that very reply in its licence window: from the reply's
//     first byte to the grid painted, the reply received and parsed alone,
//     the grid filled and painted alone, and the peak of memory the showing
//     took above what the console held before, against the reply's size.
//     Defaults 10000 300 5.
//   licencewindow_bench grids [rounds]
//     The fill and first paint of a machine's software page and of the
//     licence view, for 1,000 and 5,000 rows taken in turn. Default 5.
//
// The console runs offscreen against a loopback server of the benchmark's
// own, which answers at once from bytes it holds: the console's time is its
// own, not the server's.
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QScrollBar>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchutil.h"
#include "bench/serverfolder.h"
#include "console/core/framestate.h"
#include "console/network/gui/childframe.h"
#include "console/core/controls/gui/flexgridview.h"
#include "console/app/console.h"
#include "console/core/startdir.h"
#include "console/inventory/gui/licenceframe.h"
#include "console/inventory/gui/licenceview.h"
#include "console/network/gui/ostrelview.h"
#include "console/inventory/licenceclient.h"
#include "platform/descrypt.h"
#include "platform/machinedir.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/machinereport.h"
#include "server/reqserv.h"
#include "server/ready.h"
#include "server/usrinfo.h"
#include "testkit/tableresolver.h"

using namespace ostrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The processor time of the calling thread: the grids' work, whatever else
// the machine runs meanwhile.
double ThreadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---- the server's side ------------------------------------------------------------

// One GET_SOFTWARE_INFO to the listener, read to its end.
Bytes AskTable(std::uint16_t port, const Bytes& request) {
  Socket s = ConnectTcp({htonl(INADDR_LOOPBACK), port}, 5000);
  SendAll(s, request.data(), request.size());
  Bytes reply;
  std::vector<std::uint8_t> buf(1 << 20);
  for (long n; (n = ::recv(s.fd(), buf.data(), buf.size(), 0)) > 0;) reply.insert(reply.end(), buf.begin(), buf.begin() + n);
  return reply;
}

// ---- the console's side -----------------------------------------------------------

// A loopback server that answers the console at once: the login, the
// licence table it holds, and machine reports by name.
class Responder {
 public:
  Responder() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener_.fd(), 8) != 0)
      std::abort();
    thread_ = std::thread([this] { Run(); });
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
  }
  Endpoint endpoint() const { return {htonl(INADDR_LOOPBACK), LocalPort(listener_)}; }
  void SetTable(Bytes table) {
    std::lock_guard<std::mutex> guard(lock_);
    table_ = std::move(table);
  }
  void SetReport(const std::string& name, Bytes reply) {
    std::lock_guard<std::mutex> guard(lock_);
    reports_[name] = std::move(reply);
  }
  // When the last table reply's first byte went out.
  Clock::time_point FirstByte() const { return Clock::time_point(Clock::duration(firstByte_.load())); }

 private:
  static bool Text(const Socket& s, std::string& out) {
    std::uint8_t n[2];
    if (ReceiveData(s, n, 2, 5000) != 2) return false;
    out.resize(LoadU16(n));
    return out.empty() || ReceiveData(s, out.data(), out.size(), 5000) == static_cast<long>(out.size());
  }
  void Answer(const Socket& s) {
    std::uint8_t code[2];
    std::string a, b;
    if (ReceiveData(s, code, 2, 5000) != 2 || !Text(s, a)) return;
    const std::uint16_t c = LoadU16(code);
    if (c != 0x2008 && !Text(s, b)) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (c == 0x1024) {
      const std::uint8_t ok[] = {0x24, 0x10, 0, 0};
      SendAll(s, ok, sizeof ok);
    } else if (c == 0x1022) {
      firstByte_ = Clock::now().time_since_epoch().count();
      SendAll(s, table_.data(), table_.size());
    } else if (c == 0x2008) {
      const Bytes& reply = reports_[a];
      SendAll(s, reply.data(), reply.size());
    }
  }
  void Run() {
    while (!stop_) {
      pollfd p{listener_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      Socket conn(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn) Answer(conn);
    }
  }

  Socket listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<Clock::rep> firstByte_{0};
  std::mutex lock_;
  Bytes table_;
  std::map<std::string, Bytes> reports_;
};

// Runs the console's events until the condition holds, sleeping between
// them rather than taking a processor from the threads being measured.
template <typename F>
void Until(F condition) {
  while (!condition()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Paints the grid now, as its first showing would, and lets what it posted run.
void Paint(FlexGridView* grid) {
  grid->viewport()->repaint();
  QCoreApplication::processEvents();
}

long long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::string(field).size());
  return 0;
}

// The time to touch this many bytes of memory new to the process, page by
// page: what the first showing pays the system for the table's memory.
double TouchNewMemory(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return 0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < bytes; i += 4096) static_cast<volatile char*>(p)[i] = 1;
  const double took = Seconds(Clock::now() - start);
  ::munmap(p, bytes);
  return took;
}

long MinorFaults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// The peak resident size starts again from the present one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One step of scrolling through the whole grid, repainted each time: the
// processor time of a step.
double ScrollThrough(FlexGridView* grid) {
  constexpr int kSteps = 20;
  QScrollBar* bar = grid->verticalScrollBar();
  const double start = ThreadSeconds();
  for (int i = 0; i <= kSteps; ++i) {
    bar->setValue(bar->maximum() * i / kSteps);
    grid->viewport()->repaint();
  }
  return (ThreadSeconds() - start) / (kSteps + 1);
}

// The table reply of products named and counted like the licence view's.
Bytes TableOf(int products) {
  ByteWriter w;
  w.u16(0x1022).u16(0).u32(static_cast<std::uint32_t>(products));
  for (int i = 0; i < products; ++i) {
    const std::string pcs = "pc" + std::to_string(i % 97) + ";pc" + std::to_string(i % 89) + ";";
    w.u8(static_cast<std::uint8_t>(i % 2)).str16("Vendor " + std::to_string(i % 37) + " Product " + std::to_string(i));
    w.u32(static_cast<std::uint32_t>(i % 50)).u32(10).u32(20).u32(static_cast<std::uint32_t>(pcs.size()));
    w.raw(ByteView(reinterpret_cast<const std::uint8_t*>(pcs.data()), pcs.size()));
  }
  return w.take();
}

// A machine report with this many programs (short names: a report travels
// in at most 65,535 bytes).
Bytes ReportOf(int programs) {
  MachineReport r = bench::TypicalMachine(1);
  r.software.clear();
  for (int i = 0; i < programs; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "pkg-%05d", i);
    r.software.push_back({name, false});
  }
  ByteWriter w;
  w.u16(0x2008).raw(BuildReport(r));
  return w.take();
}

// A console of its own: start folder, profile and the administrator's
// settings in a fresh folder, the frame shown offscreen and pointed at the
// responder, logged in with the licence window open.
struct Console {
  Console(int& argc, char** argv) {
    char tmpl[] = "/tmp/ostrel-licencewindow-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      ::setenv(var, dir.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::ofstream(dir / "admin.settings") << "AdminAccount=Administrator\nPasswordSalt=JX\n";
    ::setenv("OSTREL_SERVER_SETTINGS", (dir / "admin.settings").c_str(), 1);
    InitStartDirectory(dir.string());
    app = std::make_unique<QApplication>(argc, argv);
    root = std::make_unique<ostrel::Console>(false);
    frame = &root->Frame();
    frame->m_inform = [](const QString& t) { std::fprintf(stderr, "told: %s\n", t.toUtf8().constData()); };
    frame->m_requestMessage = [](const RequestMessage& m) { std::fprintf(stderr, "told: %s\n", m.text.c_str()); };
    root->Login().askPassword = []() -> std::optional<std::string> { return "bench"; };
    const Endpoint at = responder.endpoint();
    root->GetDocument().SetServerEndpoint([at] { return at; });
    frame->OpenNetworkWindow();
    frame->resize(1280, 800);
    frame->show();
  }
  ~Console() {
    root.reset();
    app.reset();
    fs::remove_all(dir);
  }
  CLicenceView* OpenLicences() {
    responder.SetTable(TableOf(0));
    frame->PostCommand(ID_LICENCE);
    Until([&] { return frame->LicenceWindow() && !frame->LicenceWindow()->View()->Client().IsBusy(); });
    return frame->LicenceWindow()->View();
  }
  // The view fetches the responder's table again and shows it painted.
  void Refresh(CLicenceView* view, std::size_t products) {
    view->OnViewRefresh();
    Until([&] { return !view->Client().IsBusy() && view->Rows().size() == products; });
    Paint(view->Grid());
  }

  fs::path dir;
  Responder responder;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<ostrel::Console> root;
  CMainFrame* frame = nullptr;
};

// The child: shows the reply in the file, `rounds` times; `serverSeconds`
// is the server's time to build it, for the ratio.
int ShowReply(int argc, char** argv) {
  const std::string file = argv[2];
  const int rounds = std::atoi(argv[3]);
  const double serverSeconds = std::atof(argv[4]);
  std::ifstream in(file, std::ios::binary);
  const Bytes reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t products = ByteReader(ByteView(reply.data() + 4, 4)).u32();

  Console console(argc, argv);
  CLicenceView* view = console.OpenLicences();
  console.responder.SetTable(reply);
  double first = 0;
  long firstFaults = 0;
  std::vector<double> shown, fetched, filled;
  long long peakKb = 0;
  for (int r = 0; r <= rounds; ++r) {
    // The first showing is the one measured for memory (a refresh holds the
    // old table until the new one has come), and it is apart in time: its
    // memory is new to the process, and the system gives it page by page.
    const long long before = StatusKb("VmRSS:");
    const long faultsBefore = MinorFaults();
    ResetPeak();
    console.Refresh(view, products);
    const double took = Seconds(Clock::now() - console.responder.FirstByte());
    if (r == 0) {
      peakKb = StatusKb("VmHWM:") - before;
      firstFaults = MinorFaults() - faultsBefore;
      first = took;
      continue;
    }
    shown.push_back(took);

    // The same reply received and parsed alone, and the same rows filled
    // and painted alone.
    const auto start = Clock::now();
    const LicenceFetchResult alone = FetchLicences(console.responder.endpoint(), Bytes{0, 0, 0, 0}, RequestOptions{});
    fetched.push_back(Seconds(Clock::now() - start));
    if (alone.items.size() != products) std::fprintf(stderr, "the table came short\n");
    const double fill = ThreadSeconds();
    ShowLicenceRows(view->Grid()->Model(), view->Rows());
    Paint(view->Grid());
    filled.push_back(ThreadSeconds() - fill);
  }
  const double s = bench::Median(shown), f = bench::Median(fetched), g = bench::Median(filled);
  const double mb = static_cast<double>(reply.size()) / 1e6, peakMb = static_cast<double>(peakKb) / 1e3;
  std::printf("console, first byte to grid painted: first showing %.3f s (%ld page faults of new memory); "
              "refreshed %.3f s (median of %d)\n", first, firstFaults, s, rounds);
  std::printf("  the reply received and parsed alone:  %.3f s\n", f);
  std::printf("  as much new memory as the reply, only touched: %.3f s\n", TouchNewMemory(reply.size()));
  std::printf("  the grid filled and painted alone:    %.3f s of processor time (%zu products)\n", g, products);
  std::printf("  peak memory while first showing it:   %.1f MB over what it held before, %.2f x the reply (%.1f MB)\n",
              peakMb, peakMb / mb, mb);
  std::printf("ratio console / server build: first showing %.2f, refreshed %.2f\n", first / serverSeconds,
              s / serverSeconds);
  return 0;
}

int Table(int argc, char** argv) {
  const int machines = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int products = argc > 3 ? std::atoi(argv[3]) : 300;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  if (machines < 1 || products < 1 || rounds < 1) return 2;
  const fs::path dir = bench::InServerFolder("licencewindow");
  std::printf("building %d machine files of %d products in %s ...\n", machines, products, dir.c_str());
  bench::MakeLicenceDatabase(machines, products);
  server::SetAdminAccount({"Administrator", "bench", "JX"});
  server::CreatePasswordFile("passwd", "Administrator", "bench");
  ByteWriter w;
  w.u16(0x1022).str16("Administrator").str16(*DesCrypt("bench", "JX"));
  const Bytes request = w.take();

  server::Ready().set();
  NetSettings net = NetSettings::Defaults();
  net.serverRequestPort = 0;
  testkit::TableResolver dns;
  server::RequestListener listener(net, dns, server::kServerRequests);
  if (listener.start() != server::RequestListener::StartError::None) return 1;
  Bytes reply = AskTable(listener.port(), request);  // builds the store; the rounds measure the merge
  const std::vector<std::string> names = *ListMachineFiles("db/");
  std::vector<double> read, built;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    bench::ReadFilesOnce("db/", names, 1);
    read.push_back(Seconds(Clock::now() - start));
    start = Clock::now();
    reply = AskTable(listener.port(), request);
    built.push_back(Seconds(Clock::now() - start));
  }
  listener.stop();
  const double b = bench::Median(built), r = bench::Median(read);
  std::printf("server, GET_SOFTWARE_INFO (%zu bytes):  %.3f s; one read of the files on one thread %.3f s (%.2f)\n",
              reply.size(), b, r, b / r);
  std::ofstream("reply.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(reply.data()), static_cast<std::streamsize>(reply.size()));
  std::fflush(stdout);

  // The console in a process of its own: its memory is its own.
  const std::string self = fs::read_symlink("/proc/self/exe"), file = (dir / "reply.bin").string();
  const std::string roundsText = std::to_string(rounds), serverText = std::to_string(b);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(self.c_str(), self.c_str(), "show", file.c_str(), roundsText.c_str(), serverText.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  bench::RemoveServerFolder(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int Grids(int argc, char** argv) {
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (rounds < 1) return 2;
  Console console(argc, argv);
  const int sizes[] = {1000, 5000};
  for (int n : sizes) console.responder.SetReport("pc" + std::to_string(n), ReportOf(n));
  COstrelView* sysinfo = console.frame->NetworkWindow()->SystemInfo();
  sysinfo->Navigation()->Model().SetRow(kSoftwarePage);
  sysinfo->ShowPage();
  CLicenceView* licences = console.OpenLicences();

  std::map<int, std::vector<double>> software, licence, softwareScroll, licenceScroll;
  for (int r = 0; r < rounds; ++r) {
    for (int n : sizes) {
      console.root->GetDocument().SelectMachine("pc" + std::to_string(n));
      Until([&] {
        const auto* list = console.root->GetDocument().MachineInfo().GetSoftwareList();
        return list && list->size() == static_cast<std::size_t>(n);
      });
      // Each window in front while its grid is measured: a covered grid paints nothing.
      console.frame->MdiArea()->setActiveSubWindow(console.frame->NetworkWindow());
      Paint(sysinfo->Detail());
      double start = ThreadSeconds();
      sysinfo->ShowPage();
      Paint(sysinfo->Detail());
      software[n].push_back(ThreadSeconds() - start);
      softwareScroll[n].push_back(ScrollThrough(sysinfo->Detail()));

      console.frame->MdiArea()->setActiveSubWindow(console.frame->LicenceWindow());
      console.responder.SetTable(TableOf(n));
      console.Refresh(licences, static_cast<std::size_t>(n));
      start = ThreadSeconds();
      ShowLicenceRows(licences->Grid()->Model(), licences->Rows());
      Paint(licences->Grid());
      licence[n].push_back(ThreadSeconds() - start);
      licenceScroll[n].push_back(ScrollThrough(licences->Grid()));
    }
  }
  const std::pair<const char*, std::map<int, std::vector<double>>*> figures[] = {
      {"software page fill and first paint", &software},
      {"licence view fill and first paint", &licence},
      {"software page, a scroll step repainted", &softwareScroll},
      {"licence view, a scroll step repainted", &licenceScroll}};
  std::printf("processor time, median of %d:\n", rounds);
  for (auto [what, times] : figures) {
    const double small = bench::Median((*times)[1000]), large = bench::Median((*times)[5000]);
    std::printf("  %-40s 1,000 rows %7.3f ms, 5,000 rows %7.3f ms; ratio %.2f\n", what, small * 1e3, large * 1e3,
                large / small);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "table") return Table(argc, argv);
  if (mode == "show" && argc > 4) return ShowReply(argc, argv);
  if (mode == "grids") return Grids(argc, argv);
  std::fprintf(stderr, "usage: licencewindow_bench table [machines] [products] [rounds] | grids [rounds]\n");
  return 2;
}
