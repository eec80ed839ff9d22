// The machine database file: its bytes, its bounds, the names that may become
// file names, and the directory helpers the server, the inventory and the
// query library share.
#include "protocol/machinefile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "platform/machinedir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

Bytes Hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

TEST(MachineFileFormat, GoldenBytes) {
  // A report with an empty hardware block and no software: 02 00 | 00 00 | 02 00 00 00.
  Bytes report = Hex({0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
  EXPECT_EQ(*EncodeMachineFile(report), Hex({0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(*EncodeMachineFile({}), Hex({0x00, 0x00}));

  Bytes largest(0xFFFF, 0xAB);
  auto file = EncodeMachineFile(largest);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 0x10001u);
  EXPECT_EQ((*file)[0], 0xFF);
  EXPECT_EQ((*file)[1], 0xFF);
  EXPECT_FALSE(EncodeMachineFile(Bytes(0x10000, 0)));
}

TEST(MachineFileFormat, DecodeStaysInsideAndTellsAFileCutShort) {
  Bytes file = Hex({0x03, 0x00, 'a', 'b', 'c', 'X', 'Y'});
  auto stored = DecodeMachineFilePrefix(file);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->cut);
  EXPECT_EQ(AsString(stored->report), "abc");  // what follows the report is not part of it

  EXPECT_EQ(DecodeMachineFilePrefix(Hex({0x00, 0x00}))->report.size(), 0u);
  // A prefix without the length word is no file; a longer one shorter than
  // the announced length is the report cut short, as far as it goes.
  Bytes good = Hex({0x04, 0x00, 1, 2, 3, 4});
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto cut = DecodeMachineFilePrefix(ByteView(good).first(n));
    EXPECT_EQ(cut.has_value(), n >= 2) << n;
    if (cut) {
      EXPECT_TRUE(cut->cut && cut->report.size() == n - 2) << n;
    }
  }
}

TEST(MachineFileFormat, PlainNames) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"pc1", true},        {"Sales-PC", true}, {"a.b", true},   {"...", true},      {"\xe9t\xe9", true},
      {"", false},          {".", false},       {"..", false},   {"a/b", false},     {"..\\x", false},
      {"c:", false},        {"/etc", false},    {"a\tb", false}, {"x\x7f", false},   {std::string("a\0b", 3), false},
      {"line\nbreak", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainMachineName(c.name), c.plain) << c.name;
}

class MachineDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ostrel-machinedir-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    dir = dir_.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  fs::path dir_;
  std::string dir;
};

TEST_F(MachineDirTest, ReadClassifiesMissingDamagedAndGood) {
  EXPECT_EQ(ReadMachineFile(dir + "none").status, MachineFileStatus::Missing);
  put("short", Hex({0x05, 0x00, 1, 2}));
  auto shortFile = ReadMachineFile(dir + "short");
  EXPECT_EQ(shortFile.status, MachineFileStatus::Truncated);
  EXPECT_EQ(shortFile.report, (Bytes{1, 2}));  // the bytes there are, for the readers that can use them
  put("half", Hex({0x05}));
  EXPECT_EQ(ReadMachineFile(dir + "half").status, MachineFileStatus::Damaged);
  put("empty", {});
  EXPECT_EQ(ReadMachineFile(dir + "empty").status, MachineFileStatus::Damaged);
  fs::create_directory(dir + "adir");
  EXPECT_EQ(ReadMachineFile(dir + "adir").status, MachineFileStatus::Damaged);
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadMachineFile(dir + "fifo").status, MachineFileStatus::Damaged);  // and does not block

  put("zero", Hex({0x00, 0x00}));
  auto zero = ReadMachineFile(dir + "zero");
  EXPECT_EQ(zero.status, MachineFileStatus::Ok);
  EXPECT_TRUE(zero.report.empty());
}

TEST_F(MachineDirTest, WriteReplacesWholeAndRefusesTooLarge) {
  ASSERT_TRUE(WriteMachineFile(dir + "pc1", Bytes(300, 0x11)));
  ASSERT_TRUE(WriteMachineFile(dir + "pc1", Hex({0x22, 0x33})));
  EXPECT_EQ(fs::file_size(dir + "pc1"), 4u);
  auto read = ReadMachineFile(dir + "pc1");
  EXPECT_EQ(read.status, MachineFileStatus::Ok);
  EXPECT_EQ(read.report, Hex({0x22, 0x33}));

  errno = 0;
  EXPECT_FALSE(WriteMachineFile(dir + "pc1", Bytes(0x10000, 0)));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(ReadMachineFile(dir + "pc1").report, Hex({0x22, 0x33}));
}

TEST_F(MachineDirTest, ListingHoldsRegularFilesOnly) {
  put("pc1", Hex({0, 0}));
  put("PC2", Hex({0, 0}));
  put(std::string(kTempPrefix) + "pc3.abcdef", Hex({0, 0}));
  fs::create_directory(dir + "sub");
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir + "sub", dir + "linktodir");
  fs::create_symlink(dir + "pc1", dir + "linktofile");
  auto names = ListMachineFiles(dir);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"PC2", "linktofile", "pc1"}));
  EXPECT_FALSE(ListMachineFiles(dir + "nothere/"));
}

TEST_F(MachineDirTest, FindIgnoresCaseAndRefusesPathNames) {
  put("sales-pc", Hex({0, 0}));
  put("OLDBOX", Hex({0, 0}));
  fs::create_directory(dir + "adir");
  MachineFileIndex index;
  EXPECT_EQ(index.find(dir, "sales-pc"), "sales-pc");
  EXPECT_EQ(index.find(dir, "SALES-PC"), "sales-pc");
  EXPECT_EQ(index.find(dir, "oldbox"), "OLDBOX");
  EXPECT_FALSE(index.find(dir, "other"));
  EXPECT_FALSE(index.find(dir, "adir"));
  for (const char* bad : {"", ".", "..", "../sales-pc", "x/sales-pc", "c:sales-pc"})
    EXPECT_FALSE(index.find(dir, bad)) << bad;
}

// An index made where no descriptor can be had, so that the kernel keeps it
// no notes and it reads the directory at every look-up.
std::unique_ptr<MachineFileIndex> IndexWithoutNotes() {
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit none = saved;
  none.rlim_cur = 0;
  ::setrlimit(RLIMIT_NOFILE, &none);
  auto index = std::make_unique<MachineFileIndex>();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  return index;
}

// The index follows the directory through every change made behind its
// back: files put there by hand, renamed, removed, and the directory itself
// replaced by another of the same name; with the kernel's notes and without.
TEST_F(MachineDirTest, TheIndexFollowsChangesMadeBehindItsBack) {
  for (bool notes : {true, false}) {
    SCOPED_TRACE(notes ? "with notes" : "without notes");
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    auto index = notes ? std::make_unique<MachineFileIndex>() : IndexWithoutNotes();
    put("PC1", Hex({0, 0}));
    EXPECT_EQ(index->findFolded(dir, "pc1"), "PC1");
    put("Pc2", Hex({0, 0}));
    fs::create_directory(dir + "PC3");
    ASSERT_EQ(::mkfifo((dir + "pc4").c_str(), 0600), 0);
    EXPECT_EQ(index->findFolded(dir, "pc2"), "Pc2");
    EXPECT_FALSE(index->findFolded(dir, "pc3"));
    EXPECT_FALSE(index->findFolded(dir, "pc4"));

    fs::rename(dir + "Pc2", dir + "PC5");
    fs::remove(dir + "PC1");
    EXPECT_FALSE(index->findFolded(dir, "pc1"));
    EXPECT_FALSE(index->findFolded(dir, "pc2"));
    EXPECT_EQ(index->findFolded(dir, "pc5"), "PC5");

    // Two names of one machine: the one left answers once the other goes.
    put("pc6", Hex({0, 0}));
    put("PC6", Hex({0, 0}));
    std::optional<std::string> first = index->findFolded(dir, "pc6");
    ASSERT_TRUE(first);
    fs::remove(dir + *first);
    EXPECT_EQ(index->findFolded(dir, "pc6"), *first == "pc6" ? "PC6" : "pc6");

    // Writes through a temporary name are seen under the final one only.
    ASSERT_TRUE(WriteMachineFile(dir + "PC7", Hex({0x01, 0x02})));
    EXPECT_EQ(index->findFolded(dir, "pc7"), "PC7");

    fs::remove_all(dir_);
    fs::create_directory(dir_);
    EXPECT_FALSE(index->findFolded(dir, "pc5"));
    put("Pc8", Hex({0, 0}));
    EXPECT_EQ(index->findFolded(dir, "PC8"), "Pc8");
  }
}

}  // namespace
}  // namespace ostrel
