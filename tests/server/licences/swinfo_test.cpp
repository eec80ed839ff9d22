#include "server/swinfo.h"

#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "heap.h"
#include "licence_fixture.h"
#include "protocol/codes.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"
#include "platform/machinedir.h"
#include "platform/storemutex.h"
#include "server/alerts.h"
#include "server/config.h"
#include "platform/textcodec.h"

namespace ostrel::server {
namespace {

using namespace testing;
using ostrel::testing::HeapInUse;

// The records of a table by their names folded to lower case.
std::map<std::string, SWNode> Records(ByteView table) {
  std::map<std::string, SWNode> out;
  EXPECT_TRUE(ForEachLicenceRecord(table, [&](const LicenceRecordView& v) {
    out[AsciiLowerCopy(v.swname)] = {v.alert_flag,  std::string(v.swname), v.installed,
                                     v.licences,    v.alert_limit,         std::string(v.sysnames)};
    return true;
  }));
  return out;
}

Bytes LicenceRecordBytes(std::uint8_t flag, std::string_view name, std::uint32_t installed, std::uint32_t licences,
                         std::uint32_t limit, std::string_view pcs) {
  ByteWriter w;
  w.u8(flag).str16(name).u32(installed).u32(licences).u32(limit).str32(pcs);
  return w.take();
}

class InventoryTest : public LicenceServerTest {
 protected:
  void SetUp() override {
    LicenceServerTest::SetUp();
    Settings().databasePath = "db\\";
    ::mkdir("db", 0755);
    ASSERT_EQ(CreatePasswordFile("passwd", "Administrator", "qorbe"), 0);
  }
  void TearDown() override {
    Settings().databasePath.clear();
    LicenceServerTest::TearDown();
  }
  // A machine database file whose report names the machine and its software.
  void Machine(const std::string& file, const std::string& systemName, std::vector<std::string> software) {
    MachineReport r;
    r.hardware.systemName = systemName;
    for (auto& s : software) r.software.push_back({s, false});
    auto bytes = EncodeMachineFile(BuildReport(r));
    ASSERT_TRUE(bytes);
    WriteFile("db/" + file, *bytes);
  }
  void WriteFile(const std::string& path, const Bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  Bytes Store() {
    std::string s = Slurp("swinfo");
    return Bytes(s.begin(), s.end());
  }
  std::shared_ptr<const Bytes> Refresh() { return RefreshSoftwareInfo(); }
  Bytes Get() { return Exchange(port, Cat({Hex("2210"), Credential("Administrator", kQorbeHash)})); }
  Bytes Set(const Bytes& body) { return Exchange(port, Cat({Hex("2310"), Credential("Administrator", kQorbeHash), body})); }
  static Bytes Entry(std::uint8_t flag, std::string_view name, std::uint32_t licences, std::uint32_t limit) {
    ByteWriter w;
    w.u8(flag).str16(name).u32(licences).u32(limit);
    return w.take();
  }
};

TEST_F(InventoryTest, FreshBuildGoldenRecord) {
  Machine("pc1", "pc1", {"Office"});
  auto store = Refresh();
  ASSERT_TRUE(store);
  // Written out by hand: Office on two PCs, fresh, in the order counted.
  Machine("pc2", "pc2", {"Office"});
  ::unlink("swinfo");
  store = Refresh();
  ASSERT_TRUE(store);
  Bytes record = Hex("01 06 00 4f 66 66 69 63 65 02 00 00 00 02 00 00 00 02 00 00 00 08 00 00 00 70 63 31 3b 70 63 32 3b");
  Bytes swapped = Hex("01 06 00 4f 66 66 69 63 65 02 00 00 00 02 00 00 00 02 00 00 00 08 00 00 00 70 63 32 3b 70 63 31 3b");
  Bytes head = Hex("00000000 01000000");
  // The PCs come in directory order, which is the file system's.
  EXPECT_TRUE(*store == Cat({head, record}) || *store == Cat({head, swapped}));
  EXPECT_EQ(Store(), *store);
}

TEST_F(InventoryTest, FreshThenMergeCarriesTheAdministratorsValues) {
  Machine("a", "pcA", {"Zeta", "office", "Office"});  // the same product twice on one PC
  Machine("b", "", {"Alpha"});                         // no machine name: the file name stands in
  Machine("c", "pcC", {"OFFICE"});
  WriteFile("db/empty", {});  // skipped without a word
  ASSERT_TRUE(Refresh());
  {
    SoftwareList list;
    ASSERT_EQ(ReadSoftwareInfoFile(list), 0);
    auto nodes = list.sorted();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->swname, "Alpha");
    EXPECT_EQ(nodes[1]->licences, 3u);  // fresh: licences = alert limit = installations
    EXPECT_EQ(nodes[1]->alert_limit, 3u);
    EXPECT_EQ(nodes[2]->swname, "Zeta");
  }
  EXPECT_EQ(logText(Log::Error), "");
  // The administrator changes Office; a new product turns up on three PCs.
  SoftwareList probe;
  ASSERT_EQ(ReadSoftwareInfoFile(probe), 0);
  std::string officeName = probe.find("OFFICE")->swname;
  EXPECT_EQ(Set(Cat({Hex("01000000"), Entry(0, officeName, kUnlimitedLicences, 7)})), Hex("2310 0000"));
  Machine("a", "pcA", {"Zeta", "office", "Office", "Beta"});
  Machine("b", "", {"Alpha", "Beta"});
  Machine("c", "pcC", {"OFFICE", "beta"});
  std::shared_ptr<const Bytes> table;
  {
    StoreLock lock(Store::SwInfo);
    table = RefreshSoftwareInfo();
  }
  ASSERT_TRUE(table);
  auto merged = Records(*table);
  const SWNode& office = merged["office"];
  EXPECT_EQ(office.installed, 3u);
  EXPECT_EQ(office.licences, kUnlimitedLicences);
  EXPECT_EQ(office.alert_limit, 7u);
  EXPECT_EQ(office.alert_flag, 0);
  const SWNode& beta = merged["beta"];
  EXPECT_EQ(beta.swname, "Beta");
  EXPECT_EQ(beta.installed, 3u);
  EXPECT_EQ(beta.licences, 1u);
  EXPECT_EQ(beta.alert_limit, 1u);
  EXPECT_EQ(beta.alert_flag, 1);
  EXPECT_NE(merged["alpha"].sysnames.find("b;"), std::string::npos);
  EXPECT_EQ(std::count(office.sysnames.begin(), office.sysnames.end(), ';'), 3);
  // A product no PC reports any more keeps its values with no installations.
  Machine("a", "pcA", {"Beta"});
  Machine("c", "pcC", {"beta"});
  table = Refresh();
  ASSERT_TRUE(table);
  auto later = Records(*table);
  EXPECT_EQ(later["office"].installed, 0u);
  EXPECT_EQ(later["office"].sysnames, "");
  EXPECT_EQ(later["office"].licences, kUnlimitedLicences);
}

TEST_F(InventoryTest, RefreshFailures) {
  EXPECT_FALSE(Refresh());  // no software anywhere
  EXPECT_EQ(IsSoftwareInfoPresent(), 0);
  Machine("m", "m", {"Office"});
  ::mkdir("swinfo", 0755);
  EXPECT_FALSE(Refresh());
  EXPECT_NE(logText(Log::Error).find("Software Info file exist as a directory"), std::string::npos);
  ::rmdir("swinfo");
  // A FIFO in the store's place fails the refresh rather than blocking it.
  ASSERT_EQ(::mkfifo("swinfo", 0600), 0);
  EXPECT_FALSE(Refresh());
  ::unlink("swinfo");
  ASSERT_TRUE(Refresh());
  // A database directory that cannot be listed fails, rather than
  // reporting every product at no installation.
  Settings().databasePath = "nowhere\\";
  EXPECT_FALSE(Refresh());
  Settings().databasePath = "db\\";
  // A subdirectory in the database directory is passed over, with a warning.
  ::mkdir("db/sub", 0755);
  EXPECT_TRUE(Refresh());
  EXPECT_NE(logText(Log::Error).find("Not a machine database file, skipped:sub:"), std::string::npos);
  // A damaged file is skipped; the others still count.
  Bytes cut = Hex("2000 0200 0400");
  WriteFile("db/cut", cut);
  auto store = Refresh();
  ASSERT_TRUE(store);
  EXPECT_NE(logText(Log::Error).find("Unexpected end of file encountered"), std::string::npos);
}

TEST_F(InventoryTest, AFileCutShortKeepsTheNamesCountedBeforeTheCut) {
  Machine("pc1", "pc1", {"Office", "Gimp", "Vim"});
  std::string whole = Slurp("db/pc1");
  // Cut inside the third name: Office and Gimp stand whole before it.
  WriteFile("db/pc1", Bytes(whole.begin(), whole.end() - 2));
  auto table = Refresh();
  ASSERT_TRUE(table);
  auto list = Records(*table);
  EXPECT_EQ(list.size(), 2u);
  ASSERT_TRUE(list.count("gimp"));
  EXPECT_EQ(list["gimp"].installed, 1u);
  EXPECT_EQ(list["gimp"].sysnames, "pc1;");
  EXPECT_TRUE(list.count("office"));
  EXPECT_FALSE(list.count("vim"));
  EXPECT_NE(logText(Log::Error).find("Unexpected end of file encountered"), std::string::npos);
}

TEST_F(InventoryTest, GetSendsTheWholeStoreInPieces) {
  // Two machines with 250 long names each: a store of well over 65535 bytes.
  for (char machine : {'x', 'y'}) {
    std::vector<std::string> names;
    for (int i = 0; i < 250; ++i) {
      std::string name(1, machine);
      names.push_back((name += std::to_string(i)) += std::string(200, 'p'));
    }
    Machine(std::string(1, machine), std::string(1, machine), names);
  }
  Bytes reply = Get();
  Bytes store = Store();
  ASSERT_GT(store.size(), 100000u);
  EXPECT_EQ(reply.size(), store.size());
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), Hex("2210 0000"));
  EXPECT_TRUE(std::equal(reply.begin() + 4, reply.end(), store.begin() + 4));
  EXPECT_NE(logText(Log::Client).find("GET_SOFTWARE_INFO request; Client = 127.0.0.1\n"), std::string::npos);
  ::unlink("swinfo");
  for (auto& e : fs::directory_iterator("db")) fs::remove(e.path());
  EXPECT_EQ(Get(), Hex("2210 FEFF"));
}

TEST_F(InventoryTest, RefreshesHandOutOneCopyUntilTheStoreChanges) {
  Machine("m1", "m1", {"Office"});
  auto first = Refresh();
  auto second = Refresh();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.get(), second.get());
  const Bytes before = *first;
  Machine("m2", "m2", {"Office"});
  auto changed = Refresh();
  ASSERT_TRUE(changed);
  EXPECT_NE(changed.get(), first.get());
  EXPECT_EQ(*changed, Store());
  // A reader still sending the old table keeps it whole.
  EXPECT_EQ(*first, before);
  EXPECT_EQ(Refresh().get(), changed.get());
  // A store put in place by anyone else is read, not taken for the known one.
  Bytes other = Store();
  other[8] = 0;  // Office's alert flag
  WriteFile("swinfo.new", other);
  ASSERT_EQ(::rename("swinfo.new", "swinfo"), 0);
  auto after = Refresh();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)[8], 0);
}

TEST_F(InventoryTest, SetChangesOnlyTheNineBytesOfOneEntry) {
  Machine("m1", "m1", {"Alpha", "Office", "Zeta"});
  ASSERT_TRUE(Refresh());
  Bytes before = Store();
  EXPECT_EQ(Set(Cat({Hex("01000000"), Entry(0, "Office", 0xFFFFFFFF, 9)})), Hex("2310 0000"));
  Bytes after = Store();
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) changed.push_back(i);
  // Office's flag (1 -> 0), licences (1 -> FFFFFFFF) and limit (1 -> 9).
  std::size_t office = 8 + LicenceRecordBytes(1, "Alpha", 1, 1, 1, "m1;").size();
  std::vector<std::size_t> want = {office, office + 13, office + 14, office + 15, office + 16, office + 17};
  EXPECT_EQ(changed, want);
  EXPECT_EQ(Bytes(after.begin() + office, after.begin() + office + 21),
            Cat({Hex("00 0600"), Bytes{'O', 'f', 'f', 'i', 'c', 'e'}, Hex("01000000 ffffffff 09000000")}));
  EXPECT_NE(logText(Log::Client).find("> - Updated SW Entry <Office>\n"), std::string::npos);
}

TEST_F(InventoryTest, SetFailures) {
  Machine("m1", "m1", {"Alpha", "Office"});
  ASSERT_TRUE(Refresh());
  Bytes before = Store();
  EXPECT_EQ(Set(Cat({Hex("01000000"), Entry(0, "office", 5, 5)})), Hex("2310 FEFF"));  // case differs
  EXPECT_EQ(Set(Cat({Hex("01000000"), Entry(0, "Nothing", 5, 5)})), Hex("2310 FEFF"));
  EXPECT_EQ(Set(Hex("00000000")), Hex("2310 FEFF"));
  EXPECT_EQ(Set(Hex("00100000")), Hex("2310 FEFF"));  // more entries than anyone sends
  EXPECT_EQ(Store(), before);
  // A connection closed inside an entry: nothing changes.
  Bytes half = Entry(0, "Office", 5, 5);
  half.resize(half.size() - 2);
  EXPECT_EQ(Set(Cat({Hex("01000000"), half})), Hex("2310 FEFF"));
  EXPECT_EQ(Store(), before);
  // The same name twice: the record is rewritten, the answer is a failure.
  EXPECT_EQ(Set(Cat({Hex("02000000"), Entry(1, "Office", 4, 4), Entry(1, "Office", 6, 6)})), Hex("2310 FEFF"));
  SoftwareList list;
  ASSERT_EQ(ReadSoftwareInfoFile(list), 0);
  EXPECT_EQ(list.find("Office")->licences, 4u);
  // Control characters in a name are escaped in client.log.
  EXPECT_EQ(Set(Cat({Hex("01000000"), Entry(0, "bad\nname", 1, 1)})), Hex("2310 FEFF"));
  EXPECT_EQ(logText(Log::Client).find("bad\nname"), std::string::npos);
}

// An entry cut short is recorded by the function and at the line where its
// read failed, one line for each field.
TEST_F(InventoryTest, AnEntryCutShortIsRecordedWhereItFailed) {
  Machine("m1", "m1", {"Office"});
  ASSERT_TRUE(Refresh());
  const Bytes entry = Entry(0, "Office", 5, 5);
  const struct {
    std::size_t sent;  // of the entry's 17 bytes
    const char* message;
  } cases[] = {
      {0, "Unable to read alert flag"},          {1, "Unable to read software length"},
      {5, "Unable to read software name"},       {9, "Unable to read number of licences"},
      {13, "Unable to read upper limit"},
  };
  std::set<std::string> lines;
  for (const auto& c : cases) {
    std::size_t before = logText(Log::Error).size();
    EXPECT_EQ(Set(Cat({Hex("01000000"), Bytes(entry.begin(), entry.begin() + c.sent)})), Hex("2310 FEFF"));
    std::string log = logText(Log::Error).substr(before);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("(\\w+):swinfo\\.cpp:([0-9]+):" + std::string(c.message) + ":")))
        << log;
    EXPECT_EQ(m[1], "ReadSoftwareEntry") << c.message;
    lines.insert(m[2]);
  }
  EXPECT_EQ(lines.size(), std::size(cases));
}

// This process's end of a loopback connection whose other end is `client`,
// asked `request` (an ioctl that counts bytes); none when it is not found.
std::optional<int> AskServerEnd(const Socket& client, unsigned long request) {
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  if (::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &len) != 0) return std::nullopt;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in peer{};
    len = sizeof peer;
    if (fd == client.fd() || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (peer.sin_family != AF_INET || peer.sin_port != mine.sin_port || peer.sin_addr.s_addr != mine.sin_addr.s_addr)
      continue;
    int count = 0;
    if (::ioctl(fd, request, &count) == 0) return count;
  }
  return std::nullopt;
}
// What has come to the server's end of the client's connection and is not read yet.
std::optional<int> UnreadAtServer(const Socket& client) { return AskServerEnd(client, FIONREAD); }
// What the server's end holds of its reply that it has not sent yet.
std::optional<int> UnsentAtServer(const Socket& client) { return AskServerEnd(client, SIOCOUTQNSD); }

TEST_F(InventoryTest, ASetHoldsNoMoreThanTheStoresNamesWhateverItCarries) {
  const std::string longName(60000, 'L');
  Machine("m1", "m1", {"Office", longName});
  ASSERT_TRUE(Refresh());
  // The store's long name 300 times over (the first one counts), then 300
  // names of no product, each as long as a name goes.
  Bytes entries;
  auto add = [&entries](const Bytes& entry) { entries.insert(entries.end(), entry.begin(), entry.end()); };
  for (int i = 0; i < 300; ++i) add(Entry(0, longName, i + 1, i + 1));
  for (int i = 0; i < 300; ++i) add(Entry(0, std::to_string(i) + std::string(65530, 'u'), 1, 1));
  Socket s = ConnectTcp({Addr("127.0.0.1"), port}, 2000);
  const Bytes head = Cat({Hex("2310"), Credential("Administrator", kQorbeHash), Hex("58020000")});
  ASSERT_TRUE(SendAll(s, head.data(), head.size()));
  const std::size_t before = HeapInUse();
  // All but the last byte, read by the server before anything is measured.
  ASSERT_TRUE(SendAll(s, entries.data(), entries.size() - 1));
  ASSERT_TRUE(WaitUntil([&] { return UnreadAtServer(s) == 0; }));
  EXPECT_LT(HeapInUse(), before + (std::size_t{1} << 20));
  ASSERT_TRUE(SendAll(s, &entries.back(), 1));
  ::shutdown(s.fd(), SHUT_WR);
  Bytes reply(8);
  EXPECT_EQ(::recv(s.fd(), reply.data(), reply.size(), MSG_WAITALL), 4);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), Hex("2310 FEFF"));  // names twice, or of no product
  SoftwareList list;
  ASSERT_EQ(ReadSoftwareInfoFile(list), 0);
  EXPECT_EQ(list.find(longName)->licences, 1u);
  EXPECT_EQ(list.find("Office")->licences, 1u);
  EXPECT_EQ(Occurrences(logText(Log::Client), "Updated SW Entry"), 1u);
}

TEST_F(InventoryTest, TheServerKeepsOneTableAndNotTheLargestItEverHad) {
  Machine("small", "small", {"Office"});
  ASSERT_GT(Get().size(), 4u);
  const std::size_t before = HeapInUse();
  // 400 machines of 500 products each: a table of some megabytes, most of
  // it the machines' names, which go when the machines do.
  std::vector<std::string> products;
  for (int p = 0; p < 500; ++p) products.push_back("Product " + std::to_string(p));
  for (int m = 0; m < 400; ++m) Machine("machine-" + std::to_string(m), "PC-NUMBER-" + std::to_string(m), products);
  const std::size_t large = Get().size();
  ASSERT_GT(large, std::size_t{2} << 20);
  // A change to the store leaves the one table as it is now, not the one
  // before too; besides it, the count keeps its memory (four bytes an
  // installation, a third of the table) for the next count.
  EXPECT_EQ(Set(Cat({Hex("01000000"), Entry(0, "Product 7", 9, 9)})), Hex("2310 0000"));
  EXPECT_LT(HeapInUse(), before + large * 3 / 2 + (std::size_t{512} << 10));
  for (int m = 0; m < 400; ++m) ::unlink(("db/machine-" + std::to_string(m)).c_str());
  const std::size_t small = Get().size();
  EXPECT_LT(small, std::size_t{32} << 10);
  EXPECT_LT(HeapInUse(), before + small + (std::size_t{512} << 10));
}

TEST_F(InventoryTest, ManyFilesCountedInPartsGiveTheSinglePassResult) {
  for (int i = 0; i < 1300; ++i) {
    std::string name = "m", product = "P";
    name += std::to_string(i);
    product += std::to_string(i % 3);
    Machine(name, name, {i % 2 ? "common" : "Common", product});
  }
  Machine("late", "late", {"Zed"});
  Bytes table;
  ASSERT_EQ(BuildSoftwareInfoList(SoftwareList{}, BuildMode::Fresh, table), 0);
  std::string order;
  std::vector<std::string> listing = *ListMachineFiles("db/");
  for (const std::string& name : listing)
    if (name != "late") order += name + ";";
  auto list = Records(table);
  const SWNode& common = list["common"];
  EXPECT_EQ(common.installed, 1300u);
  EXPECT_EQ(common.licences, 1300u);
  EXPECT_EQ(common.sysnames, order);  // listing order, across the threads
  std::string first = listing.front() == "late" ? listing[1] : listing.front();
  EXPECT_EQ(common.swname, std::stoi(first.substr(1)) % 2 ? "common" : "Common");
  SoftwareList stored;
  stored.AppendToSoftwareList(0, "p1", 9, 8);
  ASSERT_EQ(BuildSoftwareInfoList(stored, BuildMode::Merge, table), 0);
  auto merged = Records(table);
  EXPECT_EQ(merged["p1"].licences, 9u);
  EXPECT_EQ(merged["p1"].swname, "p1");
  EXPECT_EQ(merged["p1"].installed, 433u);
  EXPECT_EQ(merged["zed"].licences, 1u);
  EXPECT_EQ(merged["common"].licences, 1u);
}

TEST_F(InventoryTest, ConcurrentReadersGetTheSameWholeTable) {
  for (int m = 0; m < 40; ++m) {
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back(std::string("Product ").append(std::to_string((m + i) % 90)));
    const std::string machine = std::string("m").append(std::to_string(m));
    Machine(machine, machine, names);
  }
  std::vector<Bytes> replies(8);
  std::vector<std::thread> readers;
  for (Bytes& reply : replies) readers.emplace_back([&] { reply = Get(); });
  for (auto& t : readers) t.join();
  const Bytes store = Store();
  ASSERT_GT(store.size(), 8u);
  for (const Bytes& reply : replies) {
    ASSERT_EQ(reply.size(), store.size());
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), Hex("2210 0000"));
    EXPECT_TRUE(std::equal(reply.begin() + 4, reply.end(), store.begin() + 4));
  }
}

// ---- Readers who take their time ------------------------------------------------

// The most the kernel keeps of a connection's outgoing bytes.
std::size_t MostSocketSendBuffer() {
  std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
  std::size_t least = 0, initial = 0, most = 0;
  in >> least >> initial >> most;
  return std::max<std::size_t>(most, std::size_t{4} << 20);
}

// A connection that asks for the table and reads none of it until told: with
// its receive window as small as it goes and a table far larger than what
// the server's side keeps of it, the reply stays on its way until it reads.
class SlowReader {
 public:
  SlowReader(std::uint16_t port, const Bytes& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sock_ = Socket(fd);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_TRUE(SendAll(sock_, request.data(), request.size()));
  }
  // Everything the server sends, to its close.
  const Socket& socket() const { return sock_; }
  Bytes readAll() {
    SetIoTimeouts(sock_, 120000);
    Bytes got;
    std::uint8_t buf[65536];
    long n;
    while ((n = ::recv(sock_.fd(), buf, sizeof buf, 0)) > 0) got.insert(got.end(), buf, buf + n);
    return got;
  }

 private:
  Socket sock_;
};

// The request listener with one request slot and the memory of two large
// tables for replies in flight. A request may wait on its peer for longer
// than a test may last, and the things the tests wait for (each a count of
// several megabytes of machine files) may take long on a busy machine.
class SlowReaderTest : public InventoryTest {
 protected:
  static constexpr auto kLong = std::chrono::seconds(120);
  ListenerLimits limits() const override {
    ListenerLimits l;
    l.pace = {240'000, 240'000, 32 * 1024};
    l.maxServed = 1;
    l.maxReplyMemory = 5 * tableSize() / 2;
    return l;
  }
  // Machines whose software makes a table about twice what a socket keeps.
  static std::size_t tableSize() { return 2 * MostSocketSendBuffer(); }
  void MakeLargeDatabase() {
    const std::size_t perMachine = 26 * 1800;
    for (std::size_t m = 0; m * perMachine < tableSize(); ++m) Machine("m" + std::to_string(m), m);
  }
  // Machine m with 26 products of its own, each a 1800-byte name; `extra`
  // products more change the table.
  void Machine(const std::string& file, std::size_t m, int extra = 0) {
    std::vector<std::string> names;
    for (int i = 0; i < 26 + extra; ++i) names.push_back(std::to_string(m) + "-" + std::to_string(i) + std::string(1800, 'p'));
    InventoryTest::Machine(file, file, names);
  }
  Bytes GetRequest() const { return Cat({Hex("2210"), Credential("Administrator", kQorbeHash)}); }
  static Bytes Reply(const Bytes& store) { return Cat({Hex("2210 0000"), Bytes(store.begin() + 4, store.end())}); }
  // What tells a table from another without keeping a copy of it.
  struct Sum {
    std::size_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const Sum&) const = default;
  };
  static Sum SumOf(ByteView table) { return {table.size(), KeyedHash(AsText(table))}; }
  // The sum of the table a reply carries after its head [0x1022][0], as a
  // store's bytes (the reserved word ahead is the store's, 0).
  static Sum SumOfReply(const Bytes& reply) {
    if (reply.size() < 4 || Bytes(reply.begin(), reply.begin() + 4) != Hex("2210 0000")) return {};
    Bytes table = Cat({Hex("00000000"), Bytes(reply.begin() + 4, reply.end())});
    return SumOf(table);
  }
};

TEST_F(SlowReaderTest, ReadersTakingTheirTimeHoldNoRequestSlot) {
  MakeLargeDatabase();
  // Four readers of one table, and one request slot: each reply goes out as
  // its reader takes it, holding no slot.
  std::vector<std::unique_ptr<SlowReader>> readers;
  for (int i = 0; i < 4; ++i) readers.push_back(std::make_unique<SlowReader>(port, GetRequest()));
  ASSERT_TRUE(WaitUntil([&] { return listener->load().replying == 4; }, kLong));
  const Bytes table = Store();
  ASSERT_GT(table.size(), tableSize() / 2);
  ListenerLoad load = listener->load();
  EXPECT_EQ(load.serving, 0);
  EXPECT_EQ(load.waiting, 0);
  // One table in memory for all four.
  EXPECT_EQ(load.replyBodies, 1);
  EXPECT_GE(load.replyMemory, table.size());
  EXPECT_LT(load.replyMemory, table.size() * 9 / 8);
  // Little of each is left unsent in the kernel: a reply is woken as soon as
  // its reader takes some, not once megabytes have gone.
  for (auto& r : readers) EXPECT_LT(UnsentAtServer(r->socket()).value_or(-1), 256 << 10);

  // Requests that need the slot are served meanwhile.
  Bytes info = Exchange(port, Cat({Hex("0820 0200"), Bytes{'m', '0'}}));
  ASSERT_GE(info.size(), 4u);
  EXPECT_EQ(LoadU16(info.data()), MACHINE_INFO);
  EXPECT_EQ(Exchange(port, Cat({Hex("2410"), Credential("Administrator", kQorbeHash)})), Hex("2410 0000"));
  const std::string product = "0-0" + std::string(1800, 'p');
  EXPECT_EQ(Set(Cat({Hex("01000000"), Entry(0, product, 5, 5)})), Hex("2310 0000"));

  // Each reader gets the table as it was asked for, whole.
  for (auto& r : readers) EXPECT_TRUE(r->readAll() == Reply(table));
  EXPECT_TRUE(WaitUntil([&] { return listener->load().replying == 0; }));
  EXPECT_EQ(listener->load().replyMemory, 0u);
}

TEST_F(SlowReaderTest, TablesInFlightStayWithinTheirMemory) {
  MakeLargeDatabase();
  ASSERT_TRUE(Refresh());
  const std::size_t before = HeapInUse();
  // Readers of one table share it; a table changed between two readers is
  // one more in memory, until there would be more than their budget.
  std::vector<std::unique_ptr<SlowReader>> readers;
  std::vector<Sum> tables;
  for (int round = 0; round < 7; ++round) {
    SCOPED_TRACE(round);
    Machine("m0", 0, round + 1);  // the table changes
    readers.push_back(std::make_unique<SlowReader>(port, GetRequest()));
    if (round == 0) readers.push_back(std::make_unique<SlowReader>(port, GetRequest()));
    if (round < 2) {
      ASSERT_TRUE(WaitUntil([&] { return listener->load().replying == round + 2; }, kLong));
      tables.push_back(SumOf(Store()));
    } else {
      // Turned away at once: the tables in flight hold all they may.
      EXPECT_EQ(readers.back()->readAll(), Hex("2210 FEFF"));
    }
  }
  ListenerLoad load = listener->load();
  EXPECT_EQ(load.replyBodies, 2);
  EXPECT_GE(load.replyMemory, tables[0].size + tables[1].size);
  EXPECT_LT(load.replyMemory, (tables[0].size + tables[1].size) * 9 / 8);
  // The server holds those two, the store as it is now and the memory the
  // next count is built in, not a table a reader.
  const std::size_t table = Store().size();
  EXPECT_LT(HeapInUse(), before + load.replyMemory + 2 * table + (std::size_t{1} << 20));
  EXPECT_NE(logText(Log::Error).find(":Too many licence tables being sent:127.0.0.1:"), std::string::npos);

  EXPECT_EQ(SumOfReply(readers[0]->readAll()), tables[0]);
  EXPECT_EQ(SumOfReply(readers[1]->readAll()), tables[0]);
  EXPECT_EQ(SumOfReply(readers[2]->readAll()), tables[1]);
  // And gives back what they held once they have gone.
  ASSERT_TRUE(WaitUntil([&] { return listener->load().replying == 0; }));
  EXPECT_EQ(listener->load().replyMemory, 0u);
  EXPECT_LT(HeapInUse(), before + table + (std::size_t{1} << 20));
}

// Refreshes that wait until the test lets each go on.
class GatedRefreshes {
 public:
  std::shared_ptr<const Bytes> run() {
    std::unique_lock<std::mutex> guard(lock_);
    const int mine = ++calls_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return released_ >= mine; });
    if (mine == failing_) return nullptr;
    return std::make_shared<const Bytes>(Bytes{static_cast<std::uint8_t>(mine)});
  }
  void release(int upTo) {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = upTo;
    changed_.notify_all();
  }
  bool waitForCalls(int n) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return calls_ >= n; });
  }
  int calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  int failing_ = 0;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0, released_ = 0;
};

TEST(SharedRefresh, ReadersWhoAskDuringARefreshShareTheNextOne) {
  GatedRefreshes gate;
  SharedRefresh shared([&] { return gate.run(); });
  std::shared_ptr<const Bytes> first;
  std::thread early([&] { first = shared.get(); });
  ASSERT_TRUE(gate.waitForCalls(1));
  // Six readers ask while the first refresh runs: it began before they asked.
  std::vector<std::shared_ptr<const Bytes>> got(6);
  std::vector<std::thread> late;
  for (auto& g : got) late.emplace_back([&] { g = shared.get(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shared.waiting() < got.size() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(shared.waiting(), got.size());
  gate.release(2);
  early.join();
  for (auto& t : late) t.join();
  EXPECT_EQ(gate.calls(), 2);
  EXPECT_EQ(*first, Bytes{1});
  for (const auto& g : got) EXPECT_EQ(g.get(), got[0].get());
  EXPECT_EQ(*got[0], Bytes{2});
  // A failed refresh fails its readers; the next reader refreshes again.
  gate.failing_ = 3;
  gate.release(4);
  EXPECT_EQ(shared.get(), nullptr);
  EXPECT_EQ(*shared.get(), Bytes{4});
}

TEST(Violations, PredicateTable) {
  struct Case {
    std::uint8_t flag;
    std::uint32_t installed, licences, limit;
    bool want;
  } cases[] = {
      {1, 2, 1, 1, true},   {0, 9, 1, 1, false}, {1, 5, kUnlimitedLicences, 4, true},
      {1, 5, kUnlimitedLicences, 5, false},       {1, 3, 3, 3, false}, {1, 3, 2, 5, true},
      {1, 3, 5, 2, true},   {2, 9, 1, 1, false}, {1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SWNode n;
    n.alert_flag = c.flag;
    n.installed = c.installed;
    n.licences = c.licences;
    n.alert_limit = c.limit;
    EXPECT_EQ(IsViolation(n), c.want) << int(c.flag) << " " << c.installed << " " << c.licences << " " << c.limit;
  }
}

TEST(SoftwareListOrder, AsciiFoldOnUnsignedBytes) {
  SoftwareList list;
  for (const char* name : {"beta", "\xe9t\xe9", "Alpha", "_under", "ALPHA", "zed"})
    list.AppendToSoftwareList(1, name, 1, 1);
  std::vector<std::string> got;
  for (const SWNode* n : list.sorted()) got.push_back(n->swname);
  EXPECT_EQ(got, (std::vector<std::string>{"_under", "Alpha", "beta", "zed", "\xe9t\xe9"}));
}

}  // namespace
}  // namespace ostrel::server
