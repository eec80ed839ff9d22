#include "server/swcount.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "platform/machinedir.h"
#include "platform/textcodec.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"

namespace ostrel::server {
namespace {

namespace fs = std::filesystem;

// What one generated machine file should count: its PC and the names that
// stand whole in it.
struct Expected {
  std::string pc;
  std::vector<std::string> names;
};

// The table as one pass in listing order builds it, a name at a time, with
// the products kept in a plain list: the reference the count must equal.
Bytes SinglePassTable(const SoftwareList& stored, BuildMode mode, const std::vector<Expected>& files) {
  std::vector<SWNode> nodes;
  auto find = [&](std::string_view name) -> SWNode* {
    for (SWNode& n : nodes)
      if (AsciiIEquals(n.swname, name)) return &n;
    return nullptr;
  };
  for (const SWNode* s : stored.sorted()) nodes.push_back(*s);
  for (const Expected& file : files) {
    for (const std::string& name : file.names) {
      SWNode* n = find(name);
      if (!n) {
        n = &nodes.emplace_back(SWNode{1, name, 0, 1, 1, ""});
      } else if (mode == BuildMode::Fresh) {
        ++n->licences;
        ++n->alert_limit;
      }
      ++n->installed;
      n->sysnames += file.pc + ";";
    }
  }
  std::sort(nodes.begin(), nodes.end(),
            [](const SWNode& a, const SWNode& b) { return AsciiICompare(a.swname, b.swname) < 0; });
  ByteWriter w;
  w.u32(0).u32(static_cast<std::uint32_t>(nodes.size()));
  for (const SWNode& n : nodes)
    w.u8(n.alert_flag).str16(n.swname).u32(n.installed).u32(n.licences).u32(n.alert_limit).str32(n.sysnames);
  return w.take();
}

// The table a count lays out into `memory` (which may hold anything).
std::optional<Bytes> TableOf(SoftwareCount& count, const SoftwareList& stored, BuildMode mode,
                             std::size_t cap = std::size_t{1} << 30, Bytes memory = {}) {
  if (!count.table(stored, mode, cap, memory)) return std::nullopt;
  return memory;
}

class SoftwareCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-swcount-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const Bytes& bytes) {
    std::FILE* f = std::fopen((dir_ / name).c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // A database of `files` machines: products that differ only in case, an
  // empty name, names twice in one report, machines that do not name
  // themselves, files cut inside their software, inside their hardware,
  // damaged and empty. What each file counts goes to expected_ by name.
  void Generate(int files) {
    const std::vector<std::string> pool = {"Office", "office", "OFFICE", "Gimp",   "gimp",      "Vim",
                                           "",       "\xe9" "dit", "\xc9" "DIT", "zsh",  "Zsh",       "bash",
                                           "Tools 1", "tools 1", "Emacs", "emacs 2", "Chromium", "a",
                                           "B",      "_x",    "Editor",  "editor", "LibreOffice", "gcc"};
    std::mt19937 rng(11);
    for (int i = 0; i < files; ++i) {
      char file[16];
      std::snprintf(file, sizeof file, "m%04d", i);
      MachineReport r;
      r.hardware.systemName = i % 7 == 0 ? "" : "PC" + std::to_string(i);
      std::vector<std::string> names;
      for (int k = 0, n = 5 + static_cast<int>(rng() % 20); k < n; ++k) names.push_back(pool[rng() % pool.size()]);
      for (const std::string& n : names) r.software.push_back({n, false});
      const Bytes whole = *EncodeMachineFile(BuildReport(r));
      Expected e{r.hardware.systemName.empty() ? file : r.hardware.systemName, names};
      if (i % 41 == 3) {
        // Cut one byte into the length of name `keep`: the names before it count.
        std::size_t keep = rng() % names.size(), tail = 0;
        for (std::size_t k = keep; k < names.size(); ++k) tail += 2 + names[k].size();
        Write(file, Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(tail) + 1));
        e.names.resize(keep);
        ++noted_;
      } else if (i % 53 == 5) {
        Write(file, Bytes(whole.begin(), whole.begin() + 12));  // inside the hardware: nothing counts
        e = {file, {}};
        ++noted_;
      } else if (i % 59 == 6) {
        Write(file, {0x05});  // not even a length word
        e = {file, {}};
        ++noted_;
      } else if (i % 61 == 7) {
        Write(file, {});  // a machine that has not reported yet
        e = {file, {}};
      } else {
        Write(file, whole);
      }
      expected_[file] = e;
    }
  }

  std::vector<std::string> Listing() { return *ListMachineFiles(dir_.string() + "/"); }
  std::vector<Expected> InListingOrder() {
    std::vector<Expected> out;
    for (const std::string& name : Listing()) out.push_back(expected_.at(name));
    return out;
  }
  MachineFileReader Reader(const std::vector<std::string>& names) {
    return [this, &names](std::size_t i) { return OpenMachineFile((dir_ / names[i]).string()).read(); };
  }

  fs::path dir_;
  std::map<std::string, Expected> expected_;
  std::size_t noted_ = 0;  // files the count has a word about
};

TEST_F(SoftwareCountTest, ParallelTableEqualsTheSinglePassTable) {
  Generate(700);
  const std::vector<std::string> names = Listing();
  SoftwareList stored;
  stored.AppendToSoftwareList(0, "OFFICE", 0xFFFFFFFF, 7);  // spelled otherwise in the files
  stored.AppendToSoftwareList(1, "Retired", 5, 5);          // no machine has it
  stored.AppendToSoftwareList(0, "gimp", 2, 3);
  stored.AppendToSoftwareList(1, "GIMP", 9, 9);  // the store's own second spelling: passed over
  struct Run {
    std::size_t filesPerChunk;
    unsigned workers;
  } runs[] = {{16, 1}, {1, 8}, {3, 5}, {16, 8}, {1000, 4}};
  const SoftwareList none;
  for (BuildMode mode : {BuildMode::Fresh, BuildMode::Merge}) {
    const SoftwareList& from = mode == BuildMode::Merge ? stored : none;
    const Bytes want = SinglePassTable(from, mode, InListingOrder());
    std::vector<std::size_t> oneThreadNotes;
    for (const Run& run : runs) {
      SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << ", " << run.filesPerChunk << " files a chunk, "
                                        << run.workers << " threads");
      SoftwareCount count(run.filesPerChunk);
      ASSERT_TRUE(count.count(names, Reader(names), run.workers));
      auto table = TableOf(count, from, mode);
      ASSERT_TRUE(table);
      EXPECT_TRUE(*table == want);
      // Counted again by the same object, into memory that held a table
      // before: every byte is written anew.
      ASSERT_TRUE(count.count(names, Reader(names), run.workers));
      EXPECT_TRUE(TableOf(count, from, mode, std::size_t{1} << 30, Bytes(want.size() + 99, 0xAB)) == want);
      std::vector<std::size_t> notes;
      for (const CountNote& n : count.notes()) notes.push_back(n.file);
      if (oneThreadNotes.empty()) oneThreadNotes = notes;
      EXPECT_EQ(notes, oneThreadNotes);  // cut, damaged: in listing order, empty files not at all
    }
    EXPECT_EQ(oneThreadNotes.size(), noted_);
  }
}

TEST_F(SoftwareCountTest, AFileThatCannotBeOpenedFailsTheCountAndATooBigTableIsRefused) {
  Generate(100);
  const std::vector<std::string> names = Listing();
  SoftwareCount count(4);
  auto reader = Reader(names);
  EXPECT_FALSE(count.count(
      names, [&](std::size_t i) { return i == 50 ? OpenMachineFile((dir_ / "gone").string()).read() : reader(i); },
      4));
  auto notes = count.notes();
  auto gone = std::find_if(notes.begin(), notes.end(),
                           [](const CountNote& n) { return n.problem == CountProblem::Unreadable; });
  ASSERT_NE(gone, notes.end());
  EXPECT_EQ(gone->file, 50u);
  EXPECT_EQ(gone->error, ENOENT);

  ASSERT_TRUE(count.count(names, reader, 4));
  const SoftwareList none;
  const std::size_t size = TableOf(count, none, BuildMode::Fresh)->size();
  EXPECT_TRUE(TableOf(count, none, BuildMode::Fresh, size));
  EXPECT_FALSE(TableOf(count, none, BuildMode::Fresh, size - 1));
}

// A report that names its machine with half its bytes and fills the other
// half with empty names would list that name once per name: a table that
// grows with the square of what was uploaded. A name no computer can have
// is not taken; the table stays a few times the report's size.
TEST_F(SoftwareCountTest, NoReportMakesTheTableGrowFasterThanItself) {
  MachineReport r;
  for (std::size_t length : {std::size_t{16}, std::size_t{30000}}) {
    r.hardware.systemName = std::string(length, 'N');
    r.software.assign(15000, {"", false});
    const Bytes file = *EncodeMachineFile(BuildReport(r));
    Write("hostile", file);
    const std::vector<std::string> names = {"hostile"};
    SoftwareCount count;
    ASSERT_TRUE(count.count(names, Reader(names), 1));
    auto table = TableOf(count, SoftwareList{}, BuildMode::Fresh);
    ASSERT_TRUE(table);
    EXPECT_LT(table->size(), 5 * file.size());
    const std::string want = [] {
      std::string pcs;
      for (int i = 0; i < 15000; ++i) pcs += "hostile;";
      return pcs;
    }();
    EXPECT_EQ(std::string(table->end() - static_cast<std::ptrdiff_t>(want.size()), table->end()), want);
  }
  // The longest computer name is taken as it stands.
  r.hardware.systemName = "FIFTEEN-LETTERS";
  r.software.assign(2, {"", false});
  Write("fifteen", *EncodeMachineFile(BuildReport(r)));
  const std::vector<std::string> names = {"fifteen"};
  SoftwareCount count;
  ASSERT_TRUE(count.count(names, Reader(names), 1));
  auto table = TableOf(count, SoftwareList{}, BuildMode::Fresh);
  ASSERT_TRUE(table);
  const std::string want = "FIFTEEN-LETTERS;FIFTEEN-LETTERS;";
  EXPECT_EQ(std::string(table->end() - static_cast<std::ptrdiff_t>(want.size()), table->end()), want);
}

}  // namespace
}  // namespace ostrel::server
