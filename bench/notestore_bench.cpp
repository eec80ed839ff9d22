// The note store's file "PostData" with 1,000 notes of 10 KB bodies: the
// time to load it at start, and the time one saved note takes to commit
// (the whole file rewritten, synced and renamed), as a ratio of writing a
// file of the same size with write, fsync and rename; then the RTF reader
// and writer over the same bodies, in MB/s. Everything is written in a
// fresh folder beside the benchmark. Arguments: [notes] [rounds] (1000, 20).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/notes/compoundfile.h"
#include "console/notes/notestreams.h"
#include "console/notes/rtfreader.h"
#include "console/notes/rtfwriter.h"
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

}  // namespace

int main(int argc, char** argv) {
  const int notes = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  std::string dir = std::filesystem::absolute("notestore-bench").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/PostData";

  std::vector<std::string> bodies;
  std::size_t bodyBytes = 0;
  {
    CompoundFile file;
    file.Open(path);
    for (int n = 0; n < notes; ++n) {
      NoteRecord record;
      record.Id = static_cast<std::uint16_t>(n);
      record.Title = "Note " + std::to_string(n);
      bodies.push_back(Body(n));
      bodyBytes += bodies.back().size();
      file.Write(NoteStreamName('C', record.Id), *WriteNoteRecord(record));
      file.Write(NoteStreamName('D', record.Id), AsBytes(bodies.back()));
    }
    if (!file.Commit()) return std::fprintf(stderr, "cannot write %s\n", path.c_str()), 1;
  }
  const auto fileSize = std::filesystem::file_size(path);
  std::printf("PostData: %d notes, %.1f MB (bodies %.1f MB)\n", notes, fileSize / 1e6, bodyBytes / 1e6);

  std::vector<double> load, commit, plain;
  const std::string same(fileSize, 'x');
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    CompoundFile file;
    if (file.Open(path) != CompoundFile::OpenResult::Opened) return std::fprintf(stderr, "cannot load\n"), 1;
    load.push_back(MsSince(start));

    // One saved note: its two streams change, then the commit.
    NoteRecord record;
    record.Id = static_cast<std::uint16_t>(r % notes);
    record.Title = "Saved " + std::to_string(r);
    start = Clock::now();
    file.Write(NoteStreamName('C', record.Id), *WriteNoteRecord(record));
    file.Write(NoteStreamName('D', record.Id), AsBytes(bodies[r % notes]));
    if (!file.Commit()) return std::fprintf(stderr, "cannot commit\n"), 1;
    commit.push_back(MsSince(start));

    start = Clock::now();
    if (!ReplaceFileAtomically(dir + "/Plain", same, 0600)) return std::fprintf(stderr, "cannot write\n"), 1;
    plain.push_back(MsSince(start));
  }
  std::printf("load at start: median %.1f ms\n", Median(load));
  std::printf("commit of one saved note: median %.1f ms; write+fsync+rename of %.1f MB: median %.1f ms; ratio %.2f\n",
              Median(commit), fileSize / 1e6, Median(plain), Median(commit) / Median(plain));

  auto start = Clock::now();
  std::vector<RtfDocument> docs;
  for (const std::string& b : bodies) docs.push_back(ReadRtf(b));
  double readMs = MsSince(start);
  start = Clock::now();
  std::size_t written = 0;
  for (const RtfDocument& d : docs) written += WriteRtf(d).size();
  double writeMs = MsSince(start);
  std::printf("RTF reader: %.0f MB/s; RTF writer: %.0f MB/s (%.1f MB each way)\n", bodyBytes / 1e3 / readMs,
              written / 1e3 / writeMs, bodyBytes / 1e6);
  std::filesystem::remove_all(dir);
  return 0;
}
