// The console's memory for many open notes, and the cost of pictures whose
// cost is not in their header.
//   - open: 1, 16 and 64 received notes open at once, each of one picture
//     budget (two 2048 x 2048 PNGs in about 60 KB), or each of 4 MiB of
//     text (more than a window shows whole): the process's peak memory, and
//     what it holds once they are shown.
//   - bombs: one received note carrying a PNG of compressed text chunks, a
//     PNG whose image data goes on past its 16 x 16 frame, or a progressive
//     JPEG of thousands of refinement scans: the process's CPU time from the
//     note's bytes reaching the store to its window shown.
// Each case runs in a process of its own on the offscreen platform, with a
// "PostData" in a fresh folder. With the path of another build of this
// benchmark (the code before a change), every case runs in both, in turn,
// and the figures are printed side by side.
//
//   notememory_bench [rounds] [other build's notememory_bench]
//   notememory_bench case open pictures|text N | case bomb KIND   (one case)
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/benchnotes.h"
#include "bench/benchutil.h"
#include "platform/heap.h"
#include "protocol/noterecord.h"
#include "testkit/picturebombs.h"

using namespace ostrel;

namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2 + size / 32);
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 64 == 0) out += "\r\n";
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

std::string PictureGroup(const char* kind, const std::vector<std::uint8_t>& bytes, int width, int height) {
  return std::string("{\\pict\\") + kind + "\\picw" + std::to_string(width) + "\\pich" + std::to_string(height) +
         "\\picwgoal" + std::to_string(width * 15) + "\\pichgoal" + std::to_string(height * 15) +
         Hex(bytes.data(), bytes.size()) + "}";
}

// A 2048 x 2048 PNG of about 30 KB: bands of colour, a different one for
// each seed, so that no two notes share an image.
std::string BudgetPicture(int seed) {
  QImage image(2048, 2048, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = qRgb((x / 64 + seed) % 256, (y / 64) % 256, seed % 256);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return PictureGroup("pngblip",
                      std::vector<std::uint8_t>(png.begin(), png.end()), 2048, 2048);
}

const std::string kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Times New Roman;}}\r\n\\pard\\f0\\fs20 ";

std::string Body(const std::string& kind, int seed) {
  std::string rtf = kHead;
  if (kind == "pictures") {
    rtf += "Two pictures:\\par " + BudgetPicture(2 * seed) + BudgetPicture(2 * seed + 1);
  } else if (kind == "text") {
    static const std::string kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dogs, "};
    for (std::size_t i = 0; rtf.size() < (4u << 20); ++i) rtf += i % 70 == 69 ? "\\par\r\n" : kWords[(i + seed) % 8];
  } else if (kind == "pngtext") {
    // 100 chunks, each inflating to just under what the PNG library keeps of one.
    rtf += PictureGroup("pngblip", testkit::TextBombPng(100, 7'900'000), 16, 16);
  } else if (kind == "pngtail") {
    rtf += PictureGroup("pngblip", testkit::TailBombPng(std::uint64_t{4} << 30), 16, 16);
  } else if (kind == "jpegscans") {
    // A 648 x 648 frame and refinement scans to about 115 KB: as many as
    // one note's picture budget paid for before.
    rtf += PictureGroup("jpegblip", testkit::RefinementJpeg(648, 9500), 648, 648);
  }
  return rtf + "\\par\r\n}";
}

double CpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void Settle(QApplication& app, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) app.processEvents(QEventLoop::AllEvents, 10);
}

// One case in this process; prints "a b" (open: peak MB, held MB; bomb: CPU ms, peak MB).
int RunCase(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::string mode = argv[2], kind = argv[3];
  const int count = mode == "open" ? std::atoi(argv[4]) : 1;
  bench::BenchNotes console("notememory-bench-");
  CNoteStore& store = console.Store();
  // An ordinary note first: fonts, styles and the window's code are loaded.
  store.ReceiveNote(bench::ForwardedBenchNote(kHead + "An ordinary note.}"));
  Settle(app, 300);

  // The notes are made, and what making them freed goes back to the
  // system, before the peak counts from here; their bytes stay until the
  // figures are taken.
  std::vector<ForwardedNote> notes;
  for (int i = 0; i < count; ++i) notes.push_back(bench::ForwardedBenchNote(Body(kind, i)));
  ReturnFreedMemory();
  std::ofstream("/proc/self/clear_refs") << "5";
  const long baseKib = bench::StatusKib("VmRSS:");
  const double cpuBefore = CpuMs();
  for (const ForwardedNote& note : notes) {
    store.ReceiveNote(note);
    app.processEvents();
  }
  const double cpu = CpuMs() - cpuBefore;
  Settle(app, 1000);
  const long peakKib = bench::StatusKib("VmHWM:"), heldKib = bench::StatusKib("VmRSS:");
  if (mode == "open")
    std::printf("%.0f %.0f\n", (peakKib - baseKib) / 1024.0, (heldKib - baseKib) / 1024.0);
  else
    std::printf("%.0f %.0f\n", cpu, (peakKib - baseKib) / 1024.0);
  std::fflush(stdout);
  std::filesystem::remove_all(console.Folder());
  ::_exit(0);  // the windows and the store's commit are not part of the case
}

struct Figures {
  double a = 0, b = 0;
  bool done = false;
};

Figures RunChild(const std::string& binary, const std::vector<std::string>& args, int limitSeconds) {
  std::optional<std::string> line = bench::RunCaseProcess(binary, args, limitSeconds, "notememory-bench-");
  Figures f;
  f.done = line && std::sscanf(line->c_str(), "%lf %lf", &f.a, &f.b) == 2;
  return f;
}

std::string Cell(const std::vector<Figures>& runs, double Figures::*field, int limit) {
  std::vector<double> values;
  for (const Figures& f : runs) {
    // Appended, not "literal" + string: GCC 12 takes the latter for an
    // overlapping copy once inlined.
    if (!f.done) return std::string(">").append(std::to_string(limit)).append(" s");
    values.push_back(f.*field);
  }
  if (values.empty()) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", bench::Median(values));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "case") return RunCase(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  std::vector<std::string> builds{argv[0]};
  if (argc > 2) builds.insert(builds.begin(), argv[2]);
  const int limit = 120;
  const std::vector<std::vector<std::string>> cases = {
      {"open", "pictures", "1"}, {"open", "pictures", "16"}, {"open", "pictures", "64"},
      {"open", "text", "1"},     {"open", "text", "16"},     {"open", "text", "64"},
      {"bomb", "pngtext"},       {"bomb", "pngtail"},        {"bomb", "jpegscans"}};
  // Rounds taken in turn over every case and build, so that all meet the
  // same load; a case that ran out of time once is not tried again.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<Figures>> runs;
  for (int r = 0; r < rounds; ++r)
    for (std::size_t c = 0; c < cases.size(); ++c)
      for (std::size_t b = 0; b < builds.size(); ++b) {
        std::vector<Figures>& seen = runs[{c, b}];
        if (!seen.empty() && !seen.back().done) continue;
        seen.push_back(RunChild(builds[b], cases[c], limit));
      }
  const char* names[] = {"before", "after"};
  auto header = [&](const char* a, const char* b) {
    std::printf("%-22s", "");
    for (std::size_t i = 0; i < builds.size(); ++i)
      std::printf(" %12s %12s", (std::string(a) + (builds.size() > 1 ? std::string(" ") + names[i] : "")).c_str(),
                  (std::string(b) + (builds.size() > 1 ? std::string(" ") + names[i] : "")).c_str());
    std::printf("\n");
  };
  header("peak MB", "held MB");
  for (std::size_t c = 0; c < cases.size(); ++c) {
    if (c == 6) header("CPU ms", "peak MB");
    std::string name = cases[c][1] + (cases[c].size() > 2 ? " x " + cases[c][2] : "");
    std::printf("%-22s", name.c_str());
    for (std::size_t b = 0; b < builds.size(); ++b)
      std::printf(" %12s %12s", Cell(runs[{c, b}], &Figures::a, limit).c_str(),
                  Cell(runs[{c, b}], &Figures::b, limit).c_str());
    std::printf("\n");
  }
  return 0;
}
