// Machine files as the licence table counts them, differentially: the table
// counted on one thread is the reference, and every other way of counting
// the same files must give it byte for byte, with the same notes: chunks of
// several sizes handed to several threads in an order the input picks (so
// that the merge across chunks and threads meets every shape, the same on
// every run), and a counter that counted other files before. The chunks
// are run one after the other on this thread, as threads of their own would
// run them: each thread's in ascending order.
//
// Input: one byte of options (bit 0: merge with a stored list; the rest
// picks which thread takes which chunk), then machine files one after the
// other, each its u16 length word and the report it announces (the last one
// may be cut).
#include <algorithm>

#include "harness.h"
#include "platform/machinedir.h"
#include "protocol/machinereport.h"
#include "serverlogs.h"
#include "server/swcount.h"
#include "server/swinfo.h"

using namespace ostrel;
using namespace ostrel::server;

namespace {

constexpr std::size_t kMostFiles = 64;

struct Files {
  std::vector<std::string> names;
  std::vector<Bytes> bytes;
};

Files Split(ByteView in) {
  Files files;
  while (!in.empty() && files.bytes.size() < kMostFiles) {
    const std::size_t length = in.size() >= 2 ? LoadU16(in.data()) : 0;
    const std::size_t take = std::min(in.size(), 2 + length);
    files.bytes.emplace_back(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
    files.names.push_back(std::string("m").append(std::to_string(files.names.size())));
    in = in.subspan(take);
  }
  return files;
}

// Chunk c goes to the thread the seed picks for it; all run on this thread,
// in chunk order, so that each thread's chunks come in ascending order.
ChunkLoop Scripted(const unsigned& seed) {
  return [&seed](std::size_t items, std::size_t chunk, unsigned workers,
                 const std::function<void(unsigned, std::size_t, std::size_t)>& work) {
    chunk = std::max<std::size_t>(chunk, 1);
    for (std::size_t begin = 0, c = 0; begin < items; begin += chunk, ++c)
      work(static_cast<unsigned>((seed * 2654435761u + c * 40503u) >> 7) % workers, begin,
           std::min(items, begin + chunk));
  };
}

struct Result {
  bool counted = false, laidOut = false;
  Bytes table;
  std::vector<std::tuple<std::size_t, int, int>> notes;
  bool operator==(const Result&) const = default;
};

Result Count(SoftwareCount& count, const Files& files, const SoftwareList& stored, BuildMode mode, unsigned workers) {
  Result r;
  r.counted = count.count(files.names, [&](std::size_t i) { return MachineFileOf(files.bytes[i]); }, workers);
  for (const CountNote& n : count.notes()) r.notes.emplace_back(n.file, static_cast<int>(n.problem), n.error);
  if (r.counted) r.laidOut = count.table(stored, mode, std::size_t{1} << 30, r.table);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietServerLogs();
  if (size == 0) return 0;
  static unsigned seed = 0;
  seed = data[0] >> 1;
  const BuildMode mode = data[0] & 1 ? BuildMode::Merge : BuildMode::Fresh;
  SoftwareList stored;
  if (mode == BuildMode::Merge) {
    stored.AppendToSoftwareList(0, "VIM", 0xFFFFFFFF, 7);
    stored.AppendToSoftwareList(1, "Retired", 5, 5);
  }
  const Files files = Split(ByteView(data + 1, size - 1));

  SoftwareCount one(std::size_t{1} << 20);
  const Result want = Count(one, files, stored, mode, 1);
  FUZZ_CHECK(want.counted && want.laidOut);
  // Fresh, every product counted has its installations as licences.
  std::uint64_t installed = 0;
  FUZZ_CHECK(ForEachLicenceRecord(want.table, [&](const LicenceRecordView& v) {
    FUZZ_CHECK(mode == BuildMode::Merge || (v.installed >= 1 && v.licences == v.installed));
    installed += v.installed;
    return true;
  }));
  // Every name of a whole software block counts once.
  std::uint64_t names = 0;
  for (const Bytes& file : files.bytes) {
    auto blocks = file.size() >= 2 ? SplitReportBlocks(ByteView(file).subspan(2)) : std::nullopt;
    if (blocks && blocks->size() >= 2)
      if (auto software = ParseSoftwareBlock((*blocks)[1])) names += software->size();
  }
  FUZZ_CHECK(installed >= names);

  struct Way {
    std::size_t filesPerChunk;
    unsigned workers;
  };
  for (const Way& way : {Way{1, 4}, Way{3, 2}, Way{2, 5}}) {
    SoftwareCount count(way.filesPerChunk, Scripted(seed));
    FUZZ_CHECK(Count(count, files, stored, mode, way.workers) == want);
  }
  // The server keeps one counter for all its counts.
  static SoftwareCount reused(2, Scripted(seed));
  FUZZ_CHECK(Count(reused, files, stored, mode, 3) == want);
  return 0;
}
