// Network discovery: the hosts-list source, the walk into the system list,
// and the server.conf key that names the list.
#include "server/discover.h"

#include <fstream>

#include "protocol/codes.h"
#include "server/config.h"
#include "server/init.h"
#include "server/syslist.h"
#include "server/server_fixture.h"

namespace ostrel::server {
namespace {

using testing::Addr;
using testing::ServerDirTest;

// Resolves only the names in its table, and counts the look-ups.
struct FakeLookup {
  // Only names in this table resolve, each to its listed addresses in that order; any other name
  // gives no addresses.
  std::map<std::string, std::vector<std::uint32_t>> table;
  // Every name looked up, in call order, kept even when it failed or was asked before.
  std::vector<std::string> asked;
  // The returned lookup captures this, so the FakeLookup must outlive every Discovery that calls
  // it.
  HostLookup fn() {
    return [this](const std::string& name) -> std::optional<std::vector<std::uint32_t>> {
      asked.push_back(name);
      auto it = table.find(name);
      if (it == table.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Joins each entry's remote name and comment with "|" so a whole enumeration compares in one
// expectation.
std::vector<std::string> Names(const std::vector<NetResource>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.remoteName + "|" + e.comment);
  return out;
}

TEST(HostsList, ParsesDomainsMachinesAndComments) {
  // The text goes straight to parse here, so this test never reads the named file.
  HostsListSource source("unused");
  // Mixes CRLF and LF endings, blank lines, leading blanks, a tab and a trailing blank; "loose1"
  // comes before any section and shows in neither domain below.
  source.parse(
      "# office machines\r\n"
      "loose1\r\n"
      "\r\n"
      "[WORKGROUP]\r\n"
      "pc1\tReception desk \r\n"
      "  \\\\PC2   second  floor\r\n"
      "[ LAB ]\n"
      "lab1\n"
      "[]\n");
  NetResource workgroup{NetResource::Kind::Domain, "WORKGROUP", "", true};
  NetResource lab{NetResource::Kind::Domain, "LAB", "", true};
  // "[]" names no domain: it is read as a machine of LAB.
  EXPECT_EQ(Names(source.enumerate(&workgroup).entries),
            (std::vector<std::string>{"\\\\pc1|Reception desk", "\\\\PC2|second  floor"}));
  // "[ LAB ]" is trimmed to LAB, and each machine name comes back with a leading double backslash.
  EXPECT_EQ(Names(source.enumerate(&lab).entries), (std::vector<std::string>{"\\\\lab1|", "\\\\[]|"}));
}

class DiscoveryTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    SysList().clear();
  }
};

TEST_F(DiscoveryTest, ResolvedMachinesAreEnteredUpWithTheirDomainAndComment) {
  // "solo" sits outside any section, "ghost" has no table entry, and pc1 appears again under LAB.
  std::ofstream("hosts.list") << "solo\n[WORKGROUP]\npc1 Reception\nghost\n[LAB]\nPC2\npc1\n";
  HostsListSource source("hosts.list");
  FakeLookup dns;
  dns.table = {{"solo", {Addr("10.0.0.9")}},
               {"pc1", {Addr("10.0.0.1"), Addr("10.0.1.1")}},
               {"PC2", {Addr("10.0.0.2")}}};
  Discovery walk(source, dns.fn(), SysList());
  walk.DiscoverNetwork();

  auto nodes = SysList().snapshot();
  // The snapshot is ordered by name and names are lowercased, so PC2 reads back as pc2; pc1 keeps
  // the domain and comment of its first entry.
  ASSERT_EQ(nodes.size(), 3u);  // ghost does not resolve; pc1 in LAB only sets its state again
  EXPECT_EQ(nodes[0].sysname, "pc1");
  EXPECT_EQ(nodes[0].ipaddrlist, (std::vector<std::uint32_t>{Addr("10.0.0.1"), Addr("10.0.1.1")}));
  EXPECT_EQ(nodes[0].domainname, "WORKGROUP");
  EXPECT_EQ(nodes[0].comment, "Reception");
  EXPECT_EQ(nodes[1].sysname, "pc2");
  EXPECT_EQ(nodes[1].domainname, "LAB");
  EXPECT_EQ(nodes[2].sysname, "solo");
  EXPECT_EQ(nodes[2].domainname, "");
  for (const auto& n : nodes) EXPECT_EQ(n.state, SYS_UP_NO_CLIENT) << n.sysname;
  // Names are looked up in file order as written, failures and repeats included: "ghost" is asked
  // though it resolves to nothing.
  EXPECT_EQ(dns.asked, (std::vector<std::string>{"solo", "pc1", "ghost", "PC2", "pc1"}));
  // After the walk the current domain is the last one enumerated.
  EXPECT_EQ(walk.currentDomain(), "LAB");
  EXPECT_NE(logText(Log::Server).find("Discovering domain - <WORKGROUP>\nDiscovering domain - <LAB>\n"),
            std::string::npos);
}

// A domain is enumerated by its name: a second section of the same domain
// adds to it rather than hiding the machines of the first.
TEST_F(DiscoveryTest, ADomainNamedAgainGoesOnWithItsList) {
  std::ofstream("hosts.list") << "[OFFICE]\npc1\n[LAB]\nlab1\n[OFFICE]\npc3\n";
  HostsListSource source("hosts.list");
  FakeLookup dns;
  dns.table = {{"pc1", {Addr("10.0.0.1")}}, {"lab1", {Addr("10.0.0.2")}}, {"pc3", {Addr("10.0.0.3")}}};
  Discovery(source, dns.fn(), SysList()).DiscoverNetwork();
  // Both OFFICE sections are walked together before LAB, since domains are enumerated by name in
  // order of first appearance.
  EXPECT_EQ(dns.asked, (std::vector<std::string>{"pc1", "pc3", "lab1"}));
  auto nodes = SysList().snapshot();
  ASSERT_EQ(nodes.size(), 3u);
  // Entry 0 is lab1, first by name.
  EXPECT_EQ(nodes[1].sysname, "pc1");
  EXPECT_EQ(nodes[1].domainname, "OFFICE");
  EXPECT_EQ(nodes[2].sysname, "pc3");
  EXPECT_EQ(nodes[2].domainname, "OFFICE");
}

TEST_F(DiscoveryTest, DomainNamesAreLoggedEscaped) {
  // The \x01 byte must reach the server log as the four characters \x01.
  std::ofstream("hosts.list") << "[DOM\x01]\nbad\n";
  HostsListSource source("hosts.list");
  FakeLookup dns;
  Discovery(source, dns.fn(), SysList()).DiscoverNetwork();
  EXPECT_NE(logText(Log::Server).find("Discovering domain - <DOM\\x01>\n"), std::string::npos);
}

TEST_F(DiscoveryTest, WithoutAListNothingIsFoundAndTheLogSaysSo) {
  // With no list named, discovery writes a note to the server log and leaves the error log empty.
  InitializeData();
  DiscoverNetwork();
  EXPECT_TRUE(SysList().snapshot().empty());
  EXPECT_NE(logText(Log::Server).find("No NeighbourhoodList in server.conf"), std::string::npos);
  EXPECT_EQ(logText(Log::Error), "");
}

TEST_F(DiscoveryTest, AnUnreadableListIsAnErrorRecordAndFindsNothing) {
  InitializeData();
  Settings().neighbourhoodList = "missing.list";
  DiscoverNetwork();
  EXPECT_TRUE(SysList().snapshot().empty());
  // A list that cannot be read leaves an error record naming discover.cpp and the file.
  EXPECT_NE(logText(Log::Error).find("NetErrorHandler:discover.cpp:"), std::string::npos) << logText(Log::Error);
  EXPECT_NE(logText(Log::Error).find("Reading the neighbourhood list missing.list failed; Result is 2:"),
            std::string::npos);
}

TEST_F(DiscoveryTest, TheListIsNamedInServerConfAndTheDefaultFileIsUnchanged) {
  InitializeData();
  CreateConfigFileIfAbsent();
  EXPECT_EQ(testing::Slurp("server.conf").find("Neighbourhood"), std::string::npos);
  ServerSettings s;
  // A trailing carriage return is tolerated and the backslashes stay in the setting; AsPath turns
  // them into slashes.
  EXPECT_EQ(ApplyConfigLine("NeighbourhoodList=.\\conf\\hosts.list\r", s), ConfigLine::Applied);
  EXPECT_EQ(s.neighbourhoodList, ".\\conf\\hosts.list");
  EXPECT_EQ(AsPath(s.neighbourhoodList), "./conf/hosts.list");
  // The key is matched with its case, so an all-lowercase key is ignored.
  EXPECT_EQ(ApplyConfigLine("neighbourhoodlist=x", s), ConfigLine::Ignored);

  // A real look-up through the system resolver: localhost resolves.
  std::ofstream("hosts.list") << "[HOME]\nlocalhost this machine\n";
  Settings().neighbourhoodList = "hosts.list";
  // This look-up goes through the system resolver, so the result needs localhost to resolve to
  // 127.0.0.1.
  DiscoverNetwork();
  auto nodes = SysList().snapshot();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].sysname, "localhost");
  EXPECT_EQ(nodes[0].ipaddrlist.front(), Addr("127.0.0.1"));
  EXPECT_EQ(nodes[0].comment, "this machine");
}

}  // namespace
}  // namespace ostrel::server
