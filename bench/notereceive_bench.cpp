// Received notes on the console: for each kind of body (plain text,
// paragraphs, bullets, format runs, one long word, many small pictures,
// large pictures, thousands of fonts, thousands of colours, JPEGs of a few
// hundred bytes claiming huge frames, one and twenty of each kind, ordinary
// photos, and characters carrying long sequences of combining marks, in
// Latin and in the scripts costliest to shape) at two sizes, the time from the note's
// bytes reaching the main frame to its window shown, the longest stall of
// the user-interface thread meanwhile and for a moment after, and the peak
// memory over the body's size.
// Each case runs in a process of its own (the peak is the process's), on the
// offscreen platform, with a "PostData" in a fresh folder; the bodies are RTF
// made here, not by the console's writer. Printed side by side: the growth
// from the smaller size to the larger (aim: at most about 5) and each kind's
// stall against plain text's at the same size (aim: at most about 2).
//
//   notereceive_bench [small KiB] [large KiB] [rounds] [time limit s]
//   notereceive_bench case KIND BYTES      (one case, one line of figures)
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/benchnotes.h"
#include "bench/benchutil.h"
#include "console/notes/gui/noterichedit.h"
#include "console/notes/gui/notewnd.h"
#include "protocol/noterecord.h"

using namespace ostrel;

namespace {

const std::vector<std::string> kKinds = {
    "plain",      "paragraphs", "bullets",     "runs",        "longword",    "smallpictures", "largepictures",
    "fonts",      "colours",    "jpeg-bg-1",   "jpeg-bg-20",  "jpeg-bc-1",   "jpeg-bc-20",    "jpeg-pg-1",
    "jpeg-pg-20", "jpeg-pc-1",  "jpeg-pc-20",  "photos",      "marks127",    "marks1000",     "marks16000",
    "scriptmarks"};

std::string Hex(const QByteArray& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(static_cast<std::size_t>(bytes.size()) * 2 + bytes.size() / 64);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (i % 64 == 0) out += "\r\n";
    auto b = static_cast<unsigned char>(bytes[i]);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// A PNG of one of six colours, small on the wire and large once decoded.
const std::string& LargePicture(int index) {
  static std::map<int, std::string> made;
  std::string& group = made[index % 6];
  if (group.empty()) {
    QImage image(5000, 5000, QImage::Format_RGB32);
    image.fill(QColor(40 * (index % 6), 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    group = "{\\pict\\pngblip\\picw5000\\pich5000\\picwgoal75000\\pichgoal75000" + Hex(png) + "}";
  }
  return group;
}

// A JPEG of a few hundred bytes whose frame header claims side x side
// pixels: a quantisation table, the frame (baseline or progressive, one
// grey component or three of 4:2:0 colour), a table for the DC and the AC
// coefficients, one scan over every component, and almost no coded data.
std::string HostileJpeg(bool progressive, bool colour, int side) {
  std::string j = "\xFF\xD8\xFF\xDB";
  j += std::string("\x00\x43\x00", 3) + std::string(64, '\x01');
  const int components = colour ? 3 : 1;
  j += progressive ? "\xFF\xC2" : "\xFF\xC0";
  j += std::string(1, '\0') + char(8 + 3 * components) + '\x08' + char(side >> 8) + char(side & 0xFF) +
       char(side >> 8) + char(side & 0xFF) + char(components);
  for (int c = 1; c <= components; ++c) j += std::string(1, char(c)) + (c == 1 && colour ? '\x22' : '\x11') + '\0';
  for (char table : {'\x00', '\x10'}) j += std::string("\xFF\xC4\x00\x14", 4) + table + '\x01' + std::string(16, '\0');
  j += std::string("\xFF\xDA\x00", 3) + char(6 + 2 * components) + char(components);
  for (int c = 1; c <= components; ++c) j += std::string(1, char(c)) + '\0';
  j += progressive ? std::string(3, '\0') : std::string("\x00\x3F\x00", 3);
  j += std::string(4, '\0') + "\xFF\xD9";
  return "{\\pict\\jpegblip\\picw1\\pich1" + Hex(QByteArray::fromStdString(j)) + "}";
}

// A photo of 1600 x 1200 (about 150 KB), progressive or baseline, shown
// at 400 x 300.
const std::string& Photo(bool progressive) {
  static std::map<bool, std::string> made;
  std::string& group = made[progressive];
  if (group.empty()) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    std::uint32_t seed = 7;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        seed = seed * 1103515245 + 12345;
        image.setPixel(x, y, qRgb((x / 8 + (seed >> 24) % 8) % 256, (y / 6) % 256, ((x + y) / 16) % 256));
      }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    group = "{\\pict\\jpegblip\\picw1600\\pich1200\\picwgoal6000\\pichgoal4500" + Hex(jpeg) + "}";
  }
  return group;
}

// A character and `marks` marks, as RTF.
std::string Marked(const std::string& base, const std::string& mark, int marks) {
  std::string out = base;
  for (int i = 0; i < marks; ++i) out += mark;
  return out + " ";
}

// A body of about `bytes` bytes of the kind.
std::string Body(const std::string& kind, std::size_t bytes) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Times New Roman;}}\r\n\\pard\\f0\\fs20 ";
  const std::size_t end = bytes > rtf.size() + 8 ? bytes - 8 : rtf.size();
  if (kind == "plain") {
    static const std::string kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dogs, "};
    for (std::size_t i = 0; rtf.size() < end; ++i) rtf += i % 70 == 69 ? "\\par\r\n" : kWords[i % 8];
  } else if (kind == "paragraphs") {
    while (rtf.size() < end) rtf += "a\\par ";
  } else if (kind == "bullets") {
    while (rtf.size() < end) rtf += "{\\pntext\\'B7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'B7}}\\fi-320\\li520 x\\par ";
  } else if (kind == "runs") {
    while (rtf.size() < end) rtf += "\\b x\\b0 y";
  } else if (kind == "longword") {
    rtf.append(end - rtf.size(), 'w');
  } else if (kind == "smallpictures") {
    while (rtf.size() < end) rtf += "{\\pict\\wmetafile8\\picw9\\pich9 0100}";
  } else if (kind == "fonts" || kind == "colours") {
    // A table of one entry for every 64 bytes of the body, and changes
    // among them for the rest.
    const std::size_t n = std::max<std::size_t>(1, bytes / 64);
    std::string table = kind == "fonts" ? "{\\fonttbl" : "{\\colortbl;";
    for (std::size_t i = 0; i < n; ++i)
      table += kind == "fonts" ? "{\\f" + std::to_string(i) + " Face " + std::to_string(i) + ";}"
                               : "\\red" + std::to_string(i % 256) + "\\green" + std::to_string(i / 256 % 256) +
                                     "\\blue" + std::to_string(i / 65536) + ";";
    rtf.insert(rtf.find("\r\n"), table + "}");
    for (std::size_t i = 0; rtf.size() < end; ++i)
      rtf += (kind == "fonts" ? "\\f" : "\\cf") + std::to_string(i % n + (kind == "colours")) + " x";
  } else if (kind.rfind("jpeg-", 0) == 0) {
    // Shapes that froze the window: baseline frames of 32,000, progressive
    // greyscale of 44,000 and progressive colour of 16,000 pixels a side;
    // then text.
    const bool progressive = kind[5] == 'p', colour = kind[6] == 'c';
    const std::string one = HostileJpeg(progressive, colour, progressive ? (colour ? 16000 : 44000) : 32000);
    for (int i = std::stoi(kind.substr(8)); i > 0; --i) rtf += one;
    for (std::size_t i = 0; rtf.size() < end; ++i) rtf += i % 70 == 69 ? "\\par\r\n" : "word ";
  } else if (kind == "photos") {
    // Ordinary photos, every other one progressive, as many as fit up to
    // twenty; then text.
    for (int i = 0; i < 20 && rtf.size() + Photo(i % 2).size() < end; ++i) rtf += Photo(i % 2);
    for (std::size_t i = 0; rtf.size() < end; ++i) rtf += i % 70 == 69 ? "\\par\r\n" : "word ";
  } else if (kind.rfind("marks", 0) == 0) {
    const std::string one = Marked("a", "\\u769?", std::stoi(kind.substr(5)));
    while (rtf.size() < end) rtf += one;
  } else if (kind == "scriptmarks") {
    // Arabic with its vowel marks, Devanagari signs, Hebrew points and
    // accents, women joined by zero-width joiners, variation selectors.
    const std::string shapes[] = {Marked("\\u1576?", "\\u1614?", 1000), Marked("\\u2325?", "\\u2381?", 1000),
                                  Marked("\\u1489?", "\\u1456?\\u1425?", 500),
                                  Marked("", "\\u-10179?\\u-9111?\\u8205?", 1000), Marked("a", "\\u-497?", 1000)};
    for (std::size_t i = 0; rtf.size() < end; ++i) rtf += shapes[i % 5];
  } else if (kind == "largepictures") {
    const std::string one = LargePicture(0);
    while (rtf.size() + one.size() < end) rtf += LargePicture(static_cast<int>(rtf.size() / one.size()));
    rtf.append(end > rtf.size() ? end - rtf.size() : 0, ' ');
  }
  return rtf + "\\par\r\n}";
}

// The longest time between two turns of the event loop while it runs.
class StallProbe {
 public:
  StallProbe() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
    clock_.start();
  }
  void Tick() {
    qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  double LongestMs() const { return longest_ / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0;
};

// Sees the first paint of a received note's body after it is armed.
class PaintWatch : public QObject {
 public:
  QWidget* before = nullptr;  // the ordinary note's window
  bool armed = false, painted = false;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (armed && event->type() == QEvent::Paint)
      if (auto* w = qobject_cast<QWidget*>(object);
          w && qobject_cast<CNoteRichEdit*>(w->parentWidget()) && w->window() != before)
        painted = true;
    return false;
  }
};

// One case, in this process: "ms stall-ms peak-bytes body-bytes".
int RunCase(int argc, char** argv, const std::string& kind, std::size_t bytes) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  bench::BenchNotes console("notereceive-bench-");
  CNoteStore& store = console.Store();

  PaintWatch watch;
  app.installEventFilter(&watch);
  // An ordinary note first: fonts, styles and the window's code are loaded.
  store.ReceiveNote(bench::ForwardedBenchNote(Body("plain", 2000)));
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) app.processEvents(QEventLoop::AllEvents, 10);

  watch.before = static_cast<CNoteWnd*>(store.OpenNotes().front());
  auto message = std::make_shared<ForwardedNote>(bench::ForwardedBenchNote(Body(kind, bytes)));
  const std::size_t bodySize = bytes;
  // The peak counts from here: making the body is not part of the case.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long baseKib = bench::StatusKib("VmRSS:");
  StallProbe probe;
  QElapsedTimer clock;
  double shownMs = -1;
  clock.start();
  watch.armed = true;
  QMetaObject::invokeMethod(
      &app, [&store, message]() mutable {
        store.ReceiveNote(*message);
        message.reset();
      },
      Qt::QueuedConnection);
  while (shownMs < 0 || clock.elapsed() < shownMs + 1000) {
    app.processEvents(QEventLoop::AllEvents, 5);
    if (shownMs < 0 && watch.painted) shownMs = clock.nsecsElapsed() / 1e6;
  }
  const long peakKib = bench::StatusKib("VmHWM:");
  std::printf("%.1f %.1f %ld %zu\n", shownMs, probe.LongestMs(), (peakKib - baseKib) * 1024, bodySize);
  std::fflush(stdout);
  std::filesystem::remove_all(console.Folder());
  ::_exit(0);  // the windows and the store's commit are not part of the case
}

struct Figures {
  double ms = 0, stallMs = 0, memory = 0;  // memory: peak over body size
  bool done = false;
};

// One case in a child process, stopped after the limit.
Figures RunChild(const char* self, const std::string& kind, std::size_t bytes, int limitSeconds) {
  std::optional<std::string> line =
      bench::RunCaseProcess(self, {kind, std::to_string(bytes)}, limitSeconds, "notereceive-bench-");
  Figures f;
  double peak = 0, body = 1;
  if (line && std::sscanf(line->c_str(), "%lf %lf %lf %lf", &f.ms, &f.stallMs, &peak, &body) == 4) {
    f.memory = peak / body;
    f.done = true;
  }
  return f;
}

std::string Cell(const Figures& f, double value, const char* format, int limit) {
  // Appended, not "literal" + string: GCC 12 takes the latter for an
  // overlapping copy (-Wrestrict) once inlined.
  if (!f.done) return std::string(">").append(std::to_string(limit)).append(" s");
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "case") return RunCase(argc, argv, argv[2], std::stoul(argv[3]));
  const std::size_t small = (argc > 1 ? std::stoul(argv[1]) : 1024) * 1024;
  const std::size_t large = (argc > 2 ? std::stoul(argv[2]) : 4096) * 1024;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const int limit = argc > 4 ? std::atoi(argv[4]) : 120;

  // Rounds taken in turn over every case, so that all meet the same load.
  std::map<std::pair<std::string, std::size_t>, std::vector<Figures>> runs;
  for (int r = 0; r < rounds; ++r)
    for (const std::string& kind : kKinds)
      for (std::size_t bytes : {small, large}) {
        auto& seen = runs[{kind, bytes}];
        // A case that ran out of time once is not tried again.
        if (!seen.empty() && !seen.back().done) continue;
        seen.push_back(RunChild(argv[0], kind, bytes, limit));
      }
  auto median = [&runs](const std::string& kind, std::size_t bytes) {
    const std::vector<Figures>& all = runs[{kind, bytes}];
    Figures f;
    std::vector<double> ms, stall, memory;
    for (const Figures& one : all) {
      if (!one.done) return Figures{};
      ms.push_back(one.ms);
      stall.push_back(one.stallMs);
      memory.push_back(one.memory);
    }
    f = {bench::Median(ms), bench::Median(stall), bench::Median(memory), true};
    return f;
  };

  std::printf("%-14s %10s %10s %9s %10s %10s %9s %8s %10s %10s\n", "kind", "shown ms", "stall ms", "peak/body",
              "shown ms", "stall ms", "peak/body", "growth", "stall/plain", "stall/plain");
  std::printf("%-14s %31s %31s %8s %10s %10s\n", "", (std::to_string(small / 1024) + " KiB").c_str(),
              (std::to_string(large / 1024) + " KiB").c_str(), "", "small", "large");
  const Figures plainSmall = median("plain", small), plainLarge = median("plain", large);
  for (const std::string& kind : kKinds) {
    Figures s = median(kind, small), l = median(kind, large);
    std::string growth = s.done && l.done ? Cell(l, l.ms / std::max(s.ms, 0.1), "%.2f", limit) : "-";
    std::string vsSmall = s.done && plainSmall.done ? Cell(s, s.stallMs / std::max(plainSmall.stallMs, 0.1), "%.2f", limit) : "-";
    std::string vsLarge = l.done && plainLarge.done ? Cell(l, l.stallMs / std::max(plainLarge.stallMs, 0.1), "%.2f", limit) : "-";
    std::printf("%-14s %10s %10s %9s %10s %10s %9s %8s %10s %10s\n", kind.c_str(), Cell(s, s.ms, "%.0f", limit).c_str(),
                Cell(s, s.stallMs, "%.0f", limit).c_str(), Cell(s, s.memory, "%.1f", limit).c_str(),
                Cell(l, l.ms, "%.0f", limit).c_str(), Cell(l, l.stallMs, "%.0f", limit).c_str(),
                Cell(l, l.memory, "%.1f", limit).c_str(), growth.c_str(), vsSmall.c_str(), vsLarge.c_str());
  }
  return 0;
}
