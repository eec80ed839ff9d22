// The parallel count of the licence table; see swcount.h.
#include "server/swcount.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/hostname.h"
#include "platform/textcodec.h"
#include "protocol/licencerecord.h"
#include "protocol/machinereport.h"

namespace ostrel::server {

const SWNode* SoftwareList::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

void SoftwareList::AppendToSoftwareList(std::uint8_t alertFlag, std::string_view name, std::uint32_t licences,
                                        std::uint32_t alertLimit) {
  if (find(name)) return;
  SWNode& node = nodes_.emplace_back();
  node.swname.assign(name);
  node.alert_flag = alertFlag;
  node.licences = licences;
  node.alert_limit = alertLimit;
  index_.emplace(node.swname, &node);
}

std::vector<const SWNode*> SoftwareList::sorted() const {
  std::vector<const SWNode*> out;
  out.reserve(nodes_.size());
  for (const SWNode& n : nodes_) out.push_back(&n);
  std::sort(out.begin(), out.end(),
            [](const SWNode* a, const SWNode* b) { return AsciiICompare(a->swname, b->swname) < 0; });
  return out;
}

std::uint32_t SoftwareCount::Dictionary::find(std::string_view name, std::uint64_t hash) const {
  if (table.empty()) return kNone;
  const std::size_t mask = table.size() - 1;
  for (std::size_t at = hash & mask; table[at] != 0; at = (at + 1) & mask) {
    const Spelling& s = spellings[table[at] - 1];
    if (s.hash == hash && s.text == name) return table[at] - 1;
  }
  return kNone;
}

void SoftwareCount::Dictionary::place(std::uint32_t id) {
  const std::size_t mask = table.size() - 1;
  std::size_t at = spellings[id].hash & mask;
  while (table[at] != 0) at = (at + 1) & mask;
  table[at] = id + 1;
}

std::uint32_t SoftwareCount::Dictionary::add(std::string_view name, std::uint64_t hash, std::uint64_t firstAt) {
  const auto id = static_cast<std::uint32_t>(spellings.size());
  spellings.push_back({std::string(name), hash, firstAt});
  // At most half full, so that a search ends soon at a free place.
  if (spellings.size() * 2 > table.size()) {
    table.assign(std::max<std::size_t>(64, table.size() * 2), 0);
    for (std::uint32_t i = 0; i <= id; ++i) place(i);
  } else {
    place(id);
  }
  return id;
}

void SoftwareCount::Dictionary::InsertToSoftwareList(Chunk& chunk, std::size_t chunkNo, std::string_view name,
                                                     std::uint64_t firstAt, std::uint64_t pcBytes) {
  const std::uint64_t hash = KeyedHash(name);
  std::uint32_t id = find(name, hash);
  if (id == kNone) id = add(name, hash, firstAt);
  Spelling& s = spellings[id];
  if (s.mark != chunkNo + 1) {
    s.mark = chunkNo + 1;
    s.slot = static_cast<std::uint32_t>(chunk.touched.size());
    chunk.touched.push_back({id});
  }
  Touch& t = chunk.touched[s.slot];
  ++t.count;
  t.bytes += pcBytes;
  chunk.ids.push_back(id);
}

void SoftwareCount::countFile(Chunk& chunk, std::size_t chunkNo, std::size_t file, std::string_view fileName,
                              ByteView report) {
  // A report cut short still counts the names before the cut.
  ReportBlocks split = SplitReportPrefix(report);
  std::optional<std::string> system;
  if (split.whole(0)) system = FindHardwareItem(split.blocks[0], INFO_SYSTEM_NAME);
  // A name longer than any computer's is none: the file's name stands in, so
  // that no report makes its PCs' names cost more than the report itself.
  const bool named = system && !system->empty() && system->size() <= kMaxComputerName;
  const std::string_view pc = named ? std::string_view(*system) : fileName;
  chunk.pcs.append(pc).push_back(';');
  const std::uint64_t pcBytes = pc.size() + 1;
  Dictionary& words = dictionaries_[chunk.worker];
  bool cut = split.blocks.size() < 2;
  if (!cut) {
    ByteReader r(split.blocks[1]);
    const std::uint16_t count = r.u16();
    for (std::uint16_t i = 0; i < count && r.ok(); ++i) {
      ByteView name = r.raw(r.u16());
      if (r.ok()) words.InsertToSoftwareList(chunk, chunkNo, AsText(name), file << 16 | i, pcBytes);
    }
    cut = !r.ok();
  }
  chunk.idsEnd.push_back(chunk.ids.size());
  chunk.pcsEnd.push_back(chunk.pcs.size());
  if (cut) chunk.notes.push_back({file, CountProblem::ReportCut, 0});
}

bool SoftwareCount::count(const std::vector<std::string>& names, const MachineFileReader& read, unsigned workers) {
  workers_ = std::max(1u, workers);
  // Emptied, not made anew: their memory serves this count.
  dictionaries_.resize(workers_);
  for (Dictionary& words : dictionaries_) words.clear();
  chunks_.resize((names.size() + filesPerChunk_ - 1) / filesPerChunk_);
  for (Chunk& chunk : chunks_) chunk.clear();
  std::atomic<bool> stop{false};
  loop_(names.size(), filesPerChunk_, workers_, [&](unsigned worker, std::size_t begin, std::size_t end) {
    const std::size_t chunkNo = begin / filesPerChunk_;
    Chunk& chunk = chunks_[chunkNo];
    chunk.worker = worker;
    for (std::size_t i = begin; i < end && !stop; ++i) {
      MachineFileBytes file = read(i);
      switch (file.status) {
        case MachineFileStatus::Missing:
          chunk.notes.push_back({i, CountProblem::Unreadable, file.error});
          stop = true;
          break;
        case MachineFileStatus::Damaged:
          // An empty file is a machine that has not reported yet: no word of it.
          if (file.error != 0) chunk.notes.push_back({i, CountProblem::ReadError, file.error});
          else if (!file.bytes.empty()) chunk.notes.push_back({i, CountProblem::Damaged, 0});
          break;
        case MachineFileStatus::Ok:
        case MachineFileStatus::Truncated:
          countFile(chunk, chunkNo, i, names[i], ByteView(file.bytes).subspan(2));
          break;
      }
    }
  });
  return !stop;
}

std::vector<CountNote> SoftwareCount::notes() const {
  std::vector<CountNote> out;
  for (const Chunk& chunk : chunks_) out.insert(out.end(), chunk.notes.begin(), chunk.notes.end());
  return out;
}

// The products of the table, unsorted: the stored ones, then every spelling
// counted, joined to the product it names. A product new to the table takes
// the spelling counted first.
std::vector<SoftwareCount::Product> SoftwareCount::merge(const SoftwareList& stored) {
  std::vector<Product> products;
  std::unordered_map<std::string_view, std::uint32_t, AsciiIHash, AsciiIEqual> byName;
  for (const SWNode* n : stored.sorted()) {
    byName.emplace(n->swname, static_cast<std::uint32_t>(products.size()));
    products.push_back({n->swname, 0, true, n->alert_flag, n->licences, n->alert_limit});
  }
  productOf_.assign(dictionaries_.size(), {});
  for (std::size_t w = 0; w < dictionaries_.size(); ++w) {
    const Dictionary& words = dictionaries_[w];
    for (const Dictionary::Spelling& spelling : words.spellings) {
      auto [it, added] = byName.try_emplace(spelling.text, static_cast<std::uint32_t>(products.size()));
      if (added) products.push_back({spelling.text, spelling.first});
      Product& p = products[it->second];
      if (!p.stored && spelling.first < p.first) {
        p.name = spelling.text;
        p.first = spelling.first;
      }
      productOf_[w].push_back(it->second);
    }
  }
  // Each chunk's PCs go after those of the chunks before it.
  for (Chunk& chunk : chunks_) {
    for (Touch& t : chunk.touched) {
      Product& p = products[productOf_[chunk.worker][t.id]];
      t.at = p.bytes;
      p.bytes += t.bytes;
      p.installed += t.count;
    }
  }
  return products;
}

// Places the products' records in the order of their names: the table's
// head and every record's head written, with room for its PC names.
bool SoftwareCount::layOut(std::vector<Product>& products, BuildMode mode, std::size_t cap, Bytes& table) const {
  std::vector<std::uint32_t> order(products.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return AsciiICompare(products[a].name, products[b].name) < 0;
  });
  std::uint64_t size = LICENCE_TABLE_HEAD_SIZE;
  for (const Product& p : products) size += LicenceRecordHeadSize(p.name.size()) + p.bytes;
  // Every installation adds at least two bytes, so the cap keeps the counts
  // within their 32 bits too.
  if (size > cap || size > std::numeric_limits<std::uint32_t>::max()) return false;
  // Memory that holds the table as it is now and a little more: a table
  // that grows by a record fits in it next time, and it is never the
  // double that growing a vector gives.
  if (table.capacity() < size) {
    Bytes().swap(table);
    table.reserve(static_cast<std::size_t>(size + size / 16));
  }
  table.resize(static_cast<std::size_t>(size));
  std::uint8_t* at = WriteLicenceTableHead(table.data(), static_cast<std::uint32_t>(products.size()));
  for (std::uint32_t i : order) {
    Product& p = products[i];
    if (mode == BuildMode::Fresh) p.licences = p.alertLimit = static_cast<std::uint32_t>(p.installed);
    at = WriteLicenceRecordHead(at, {p.alertFlag, p.name, static_cast<std::uint32_t>(p.installed), p.licences,
                                     p.alertLimit, static_cast<std::uint32_t>(p.bytes)});
    p.sysnamesAt = static_cast<std::size_t>(at - table.data());
    at += p.bytes;
  }
  return true;
}

// Writes the PC names of every chunk where the merge placed them. Spellings
// of one product counted in one chunk share its place there, in file order.
void SoftwareCount::fill(Bytes& table, const std::vector<Product>& products) const {
  std::vector<std::vector<std::size_t>> cursors(workers_);
  loop_(chunks_.size(), 4, workers_, [&](unsigned worker, std::size_t begin, std::size_t end) {
    std::vector<std::size_t>& cursor = cursors[worker];  // per product
    cursor.resize(products.size());
    for (std::size_t c = begin; c < end; ++c) {
      const Chunk& chunk = chunks_[c];
      const std::vector<std::uint32_t>& productOf = productOf_[chunk.worker];
      // The merge placed a product's spellings one after the other: its
      // place in the chunk is where the first of them goes.
      for (auto t = chunk.touched.rbegin(); t != chunk.touched.rend(); ++t)
        cursor[productOf[t->id]] = products[productOf[t->id]].sysnamesAt + t->at;
      std::size_t name = 0, pcAt = 0;
      for (std::size_t f = 0; f < chunk.idsEnd.size(); ++f) {
        const char* pc = chunk.pcs.data() + pcAt;
        const std::size_t pcBytes = chunk.pcsEnd[f] - pcAt;
        for (; name < chunk.idsEnd[f]; ++name) {
          std::size_t& to = cursor[productOf[chunk.ids[name]]];
          std::memcpy(table.data() + to, pc, pcBytes);
          to += pcBytes;
        }
        pcAt = chunk.pcsEnd[f];
      }
    }
  });
}

bool SoftwareCount::table(const SoftwareList& stored, BuildMode mode, std::size_t cap, Bytes& table) {
  std::vector<Product> products = merge(stored);
  if (!layOut(products, mode, cap, table)) return false;
  fill(table, products);
  return true;
}

}  // namespace ostrel::server
