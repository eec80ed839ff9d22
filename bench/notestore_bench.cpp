// The note store's file "PostData" with 1,000, 8,000 and 32,000 notes of
// 10 KB bodies: the time to load it at start and the memory it then holds;
// the time one saved note takes to commit (its two streams rewritten, the
// file synced) and one received note (a new number, two new streams, the
// commit), against writing the same note's bytes to a file of their own
// with write, fsync and rename; and how the commit grows per doubling of the
// store (the changed bytes are the same at every size). Then the RTF reader
// and writer over the bodies, in MB/s. Everything is written in a fresh
// folder beside the benchmark. Arguments: [rounds] [notes...] (20; 1000
// 8000 32000).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/notes/format/compoundfile.h"
#include "console/notes/notestreams.h"
#include "console/notes/format/rtfreader.h"
#include "console/notes/format/rtfwriter.h"
#include "platform/atomicfile.h"
#include "protocol/noterecord.h"

using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBodyTarget = 10 * 1024;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The process's resident memory, in MB.
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

// A body of about 10 KB with the formats a note uses.
std::string Body(int n) {
  RtfDocument doc;
  RtfCharFormat bold, red;
  bold.bold = true;
  red.color = 0x0000FF;
  std::string words = "Note " + std::to_string(n) + ": the quick brown fox jumps over the lazy dog, caf\xC3\xA9 5\xE2\x82\xAC. ";
  while (WriteRtf(doc).size() < kBodyTarget) {
    RtfParagraph p;
    p.bullet = doc.paragraphs.size() % 5 == 4;
    p.leftIndent = p.bullet ? 200 : 0;
    p.firstIndent = p.bullet ? -320 : 0;
    RtfText plain{RtfCharFormat{}, words};
    p.items.emplace_back(std::move(plain));
    p.items.emplace_back(RtfText{bold, "important"});
    p.items.emplace_back(RtfText{red, " and red " + words});
    doc.paragraphs.push_back(std::move(p));
  }
  return WriteRtf(doc);
}

Bytes Record(int n, const std::string& title) {
  NoteRecord record;
  record.Id = static_cast<std::uint16_t>(n);
  record.Title = title;
  return *WriteNoteRecord(record);
}

struct Figures {
  int notes = 0;
  double megabytes = 0, loadMs = 0, heldMb = 0, commitMs = 0, receiveMs = 0, plainMs = 0;
};

Figures Measure(const std::string& dir, int notes, int rounds, const std::vector<std::string>& bodies) {
  const std::string path = dir + "/PostData";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Figures f;
  f.notes = notes;
  {
    CompoundFile file;
    file.Open(path);
    for (int n = 0; n < notes; ++n) {
      file.Write(NoteStreamName('C', static_cast<std::uint16_t>(n)), Record(n, "Note " + std::to_string(n)));
      file.Write(NoteStreamName('D', static_cast<std::uint16_t>(n)), AsBytes(bodies[n % bodies.size()]));
    }
    if (!file.Commit()) std::fprintf(stderr, "cannot write %s\n", path.c_str()), std::exit(1);
  }
  f.megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

  std::vector<double> load, commit, receive, plain;
  for (int r = 0; r < 3; ++r) {
    const double before = ResidentMb();
    auto start = Clock::now();
    CompoundFile file;
    if (file.Open(path) != CompoundFile::OpenResult::Opened) std::fprintf(stderr, "cannot load\n"), std::exit(1);
    load.push_back(MsSince(start));
    f.heldMb = ResidentMb() - before;
  }
  CompoundFile file;
  file.Open(path);
  for (int r = 0; r < rounds; ++r) {
    // One saved note: its two streams change, then the commit.
    const int n = r * 7919 % notes;
    const std::string& body = bodies[(n + r + 1) % bodies.size()];
    auto start = Clock::now();
    file.Write(NoteStreamName('C', static_cast<std::uint16_t>(n)), Record(n, "Saved " + std::to_string(r)));
    file.Write(NoteStreamName('D', static_cast<std::uint16_t>(n)), AsBytes(body));
    if (!file.Commit()) std::fprintf(stderr, "cannot commit\n"), std::exit(1);
    commit.push_back(MsSince(start));

    // One received note: a new number and two new streams; taken out again
    // afterwards, so that every round meets the same store.
    start = Clock::now();
    const std::uint16_t next = *NextNoteNumber(file.List());
    file.Write(NoteStreamName('C', next), Record(next, "Received"));
    file.Write(NoteStreamName('D', next), AsBytes(body));
    if (!file.Commit()) std::fprintf(stderr, "cannot commit\n"), std::exit(1);
    receive.push_back(MsSince(start));
    file.Remove(NoteStreamName('C', next));
    file.Remove(NoteStreamName('D', next));
    file.Commit();

    // The same bytes to a file of their own.
    start = Clock::now();
    if (!ReplaceFileAtomically(dir + "/Plain", body + std::string(80, 'r'), 0600))
      std::fprintf(stderr, "cannot write\n"), std::exit(1);
    plain.push_back(MsSince(start));
  }
  f.loadMs = Median(load);
  f.commitMs = Median(commit);
  f.receiveMs = Median(receive);
  f.plainMs = Median(plain);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 8000, 32000};
  const std::string dir = std::filesystem::absolute("notestore-bench").string();

  std::vector<std::string> bodies;
  for (int n = 0; n < 1000; ++n) bodies.push_back(Body(n));

  std::vector<Figures> all;
  for (int notes : sizes) {
    Figures f = Measure(dir, notes, rounds, bodies);
    std::printf(
        "PostData of %d notes, %.1f MB: load at start %.1f ms, memory held %.1f MB; commit of one saved note "
        "%.2f ms, of one received note %.2f ms; write+fsync+rename of the note's bytes alone %.2f ms (ratio %.2f)\n",
        f.notes, f.megabytes, f.loadMs, f.heldMb, f.commitMs, f.receiveMs, f.plainMs, f.commitMs / f.plainMs);
    all.push_back(f);
  }
  for (std::size_t i = 1; i < all.size(); ++i) {
    const double doublings = std::log2(static_cast<double>(all[i].notes) / all[i - 1].notes);
    std::printf("%d -> %d notes: commit of a saved note %.2f per doubling, of a received note %.2f per doubling\n",
                all[i - 1].notes, all[i].notes, std::pow(all[i].commitMs / all[i - 1].commitMs, 1 / doublings),
                std::pow(all[i].receiveMs / all[i - 1].receiveMs, 1 / doublings));
  }
  std::filesystem::remove_all(dir);

  auto start = Clock::now();
  std::size_t bodyBytes = 0;
  std::vector<RtfDocument> docs;
  for (const std::string& b : bodies) docs.push_back(ReadRtf(b)), bodyBytes += b.size();
  double readMs = MsSince(start);
  start = Clock::now();
  std::size_t written = 0;
  for (const RtfDocument& d : docs) written += WriteRtf(d).size();
  double writeMs = MsSince(start);
  std::printf("RTF reader: %.0f MB/s; RTF writer: %.0f MB/s (%.1f MB each way)\n", bodyBytes / 1e3 / readMs,
              written / 1e3 / writeMs, bodyBytes / 1e6);
  return 0;
}
