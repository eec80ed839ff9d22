// The licence table counted from the machine reports on every processor, and
// the software list: the products of the licence store that a count is
// merged with.
//
// Each thread counts whole chunks of the listing, in the listing's order,
// into a dictionary of its own spellings. The dictionaries are then merged
// into the table's products, and the threads write the PC names of their
// chunks straight into the table's bytes at offsets known beforehand. So the
// table is, byte for byte, the one a single pass over the listing gives,
// whichever thread counted which file: PCs in listing order, the spelling
// counted first, and the store's spelling before any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/machinedir.h"
#include "platform/parallel.h"
#include "platform/textcodec.h"
#include "protocol/bytes.h"

namespace ostrel::server {

struct SWNode {
  std::uint8_t alert_flag = 1;
  std::string swname;
  std::uint32_t installed = 0;
  std::uint32_t licences = 0;
  std::uint32_t alert_limit = 0;
  std::string sysnames;
};

enum class BuildMode { Fresh = 0, Merge = 1 };

// The products of a licence store, one per name without regard to ASCII
// case; the spelling stored first stays.
class SoftwareList {
 public:
  SoftwareList() = default;
  SoftwareList(SoftwareList&&) = default;
  SoftwareList& operator=(SoftwareList&&) = default;
  SoftwareList(const SoftwareList&) = delete;  // the index views the nodes
  SoftwareList& operator=(const SoftwareList&) = delete;

  // A product of the store, with its values and no installations. A name
  // already in the list is passed over.
  void AppendToSoftwareList(std::uint8_t alertFlag, std::string_view name, std::uint32_t licences,
                            std::uint32_t alertLimit);
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  // The products in ascending order of their names, ASCII case folded.
  std::vector<const SWNode*> sorted() const;
  const SWNode* find(std::string_view name) const;

 private:
  std::deque<SWNode> nodes_;  // stable: the index keys view the names
  std::unordered_map<std::string_view, SWNode*, AsciiIHash, AsciiIEqual> index_;
};

// What the count met in a file it was given, besides software names.
enum class CountProblem {
  Unreadable,  // could not be opened: the whole count fails
  ReadError,   // could not be read: passed over
  Damaged,     // not even a length word: passed over
  ReportCut,   // the report ends inside or before its software: the names before the end count
};
struct CountNote {
  std::size_t file;  // its index in the listing
  CountProblem problem;
  int error;  // errno of a failed open or read
};

// File i of the listing, read as the count needs it.
using MachineFileReader = std::function<MachineFileBytes(std::size_t file)>;

// How a count spreads its chunks over threads: ForEachChunk, or anything
// that keeps its promises (every chunk once, each thread's chunks in
// ascending order, each thread numbered below `workers`).
using ChunkLoop = std::function<void(std::size_t items, std::size_t chunk, unsigned workers,
                                     const std::function<void(unsigned worker, std::size_t begin, std::size_t end)>&)>;

// One count after the other may use the same object: the memory of the last
// one is used again, so that counting the same database twice touches no
// new page.
class SoftwareCount {
 public:
  explicit SoftwareCount(std::size_t filesPerChunk = 16, ChunkLoop loop = ForEachChunk)
      : filesPerChunk_(filesPerChunk), loop_(std::move(loop)) {}

  // Counts the software of every file of the listing, read with `read`, on
  // up to `workers` threads (and lays the table out on as many). A report
  // names the PC it counts for; one that names none, or a name longer than
  // a computer's, counts for its file's name. False when a file could not be
  // opened.
  bool count(const std::vector<std::string>& names, const MachineFileReader& read, unsigned workers);
  // The problems met, in listing order.
  std::vector<CountNote> notes() const;
  // The licence store's bytes into `table`, sorted by name without regard
  // to ASCII case: the stored products with their values, and every product
  // counted. A product new to the table gets the alert flag; in a fresh
  // build its licences and alert limit are its installations, in a merge 1
  // each. False when the store would pass `cap` bytes. Every byte is
  // written, so `table` may hold anything before.
  bool table(const SoftwareList& stored, BuildMode mode, std::size_t cap, Bytes& table);

 private:
  // A product's installations counted in one chunk, and where in the
  // product's PC names they go.
  struct Touch {
    std::uint32_t id;  // in the counting thread's dictionary
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t at = 0;  // offset in the product's PC names, set by the merge
  };
  struct Chunk {
    unsigned worker = 0;
    std::vector<std::uint32_t> ids;  // every name counted, in order
    std::vector<std::size_t> idsEnd;  // per counted file: the end of its names in ids
    std::string pcs;                  // per counted file: its PC name and ";"
    std::vector<std::size_t> pcsEnd;
    std::vector<Touch> touched;
    std::vector<CountNote> notes;
    void clear() {
      ids.clear();
      idsEnd.clear();
      pcs.clear();
      pcsEnd.clear();
      touched.clear();
      notes.clear();
    }
  };
  // One thread's spellings, each with the first name counted under it. The
  // names of thousands of reports are a few hundred spellings over and over:
  // an open-addressed table of their hashes finds them without a node walk.
  struct Dictionary {
    struct Spelling {
      std::string text;
      std::uint64_t hash;
      std::uint64_t first;    // file << 16 | position of the name in its report
      std::size_t mark = 0;   // the chunk (+1) that counted it last
      std::uint32_t slot = 0;  // its Touch in that chunk
    };
    std::vector<Spelling> spellings;  // by id
    std::vector<std::uint32_t> table;  // id + 1 by hash, 0 for none; a power of two long

    void clear() {
      spellings.clear();
      table.clear();
    }

    void InsertToSoftwareList(Chunk& chunk, std::size_t chunkNo, std::string_view name, std::uint64_t first,
                              std::uint64_t pcBytes);
    std::uint32_t find(std::string_view name, std::uint64_t hash) const;  // kNone when new
    std::uint32_t add(std::string_view name, std::uint64_t hash, std::uint64_t first);
    void place(std::uint32_t id);
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  };
  struct Product {
    std::string_view name;
    std::uint64_t first = 0;
    bool stored = false;
    std::uint8_t alertFlag = 1;
    std::uint32_t licences = 1, alertLimit = 1;
    std::uint64_t installed = 0, bytes = 0;
    std::size_t sysnamesAt = 0;  // in the table's bytes
  };

  void countFile(Chunk& chunk, std::size_t chunkNo, std::size_t file, std::string_view fileName, ByteView report);
  std::vector<Product> merge(const SoftwareList& stored);
  bool layOut(std::vector<Product>& products, BuildMode mode, std::size_t cap, Bytes& table) const;
  void fill(Bytes& table, const std::vector<Product>& products) const;

  std::size_t filesPerChunk_;
  ChunkLoop loop_;
  unsigned workers_ = 1;
  std::vector<Dictionary> dictionaries_;  // per counting thread
  std::vector<Chunk> chunks_;             // in listing order
  std::vector<std::vector<std::uint32_t>> productOf_;  // per thread: dictionary id -> product
};

}  // namespace ostrel::server
