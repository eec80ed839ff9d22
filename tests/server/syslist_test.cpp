/*
 * Tests the server's list of machines: nodes kept sorted by lower-cased name, each with a state,
 * addresses, domain and comment. Inserts under a name already listed merge into that node. A state
 * change finds a node by its first address. An upload renames a node through a reverse look-up on
 * the given Resolver. A file's entry ties that file to one machine, and a poll walks the list in
 * order. Each test starts from an empty list in a scratch directory, and failures are checked as
 * records in the error log read back through logText.
 */
#include "server/syslist.h"

#include <netdb.h>

#include "protocol/codes.h"
#include "server_fixture.h"

namespace ostrel::server {
namespace {

using testing::Addr;
using testing::FakeResolver;
using testing::ServerDirTest;

// The list is cleared after the base's SetUp, so each test starts with no machines and with log
// files of its own.
class SysListTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    list.clear();
  }
  // Reads the names from a snapshot in list order, so a comparison checks the order as well as the
  // names.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const SysNode& n : list.snapshot()) out.push_back(n.sysname);
    return out;
  }
  SystemList list;
};

TEST_F(SysListTest, EmptyList) {
  // On an empty list, the name look-up gives address 0 and the address look-up gives no name. No
  // send is made, and a state change for an unknown address leaves one error record naming it.
  EXPECT_EQ(list.GetIPAddrByName("pc1"), 0u);
  EXPECT_FALSE(list.GetSystemNameByIP(Addr("10.0.0.1")));
  int sent = 0;
  list.PollAllSystems([&](std::uint32_t) { ++sent; }, [] {});
  EXPECT_EQ(sent, 0);
  list.ModifySystemState(Addr("10.0.0.1"), SYS_DOWN);
  EXPECT_NE(logText(Log::Error).find("*** ModifySystemState failed for (10.0.0.1) ***\n"), std::string::npos);
}

TEST_F(SysListTest, KeptSortedWithoutRegardToCase) {
  list.InsertToSystemList("b", {Addr("10.0.0.2")}, SYS_DOWN, "", "");
  list.InsertToSystemList("A", {Addr("10.0.0.1")}, SYS_DOWN, "", "");
  list.InsertToSystemList("c", {Addr("10.0.0.3")}, SYS_DOWN, "", "");
  list.InsertToSystemList("9pc", {Addr("10.0.0.9")}, SYS_DOWN, "", "");
  // "A" is listed as "a", so names are stored lower-cased. "9pc" sorts first because a digit comes
  // before any letter. The look-up of "B" finding "b" shows that look-ups ignore case too.
  EXPECT_EQ(names(), (std::vector<std::string>{"9pc", "a", "b", "c"}));
  EXPECT_EQ(list.GetIPAddrByName("B"), Addr("10.0.0.2"));
  EXPECT_EQ(list.GetSystemNameByIP(Addr("10.0.0.1")), "a");
}

TEST_F(SysListTest, SameNameTakesTheStateAndKeepsOrReplacesAddresses) {
  list.InsertToSystemList("PC-One", {Addr("10.0.0.1")}, SYS_UP_NO_CLIENT, "WORKGROUP", "desk");
  // A second insert under the same name in another case adds no node. It takes the new state but
  // keeps the first insert's addresses and domain, and the empty domain given here does not
  // overwrite them.
  list.InsertToSystemList("pc-one", {Addr("10.0.0.50")}, SYS_DOWN, "", "");
  auto nodes = list.snapshot();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].sysname, "pc-one");
  EXPECT_EQ(nodes[0].state, SYS_DOWN);
  EXPECT_EQ(nodes[0].ipaddrlist, (std::vector<std::uint32_t>{Addr("10.0.0.1")}));
  EXPECT_EQ(nodes[0].domainname, "WORKGROUP");

  // With Addresses::Replace, the node's address list becomes exactly the one given.
  list.InsertToSystemList("pc-one", {Addr("10.0.0.50")}, SYS_CLIENT_RUNNING, "", "", Addresses::Replace);
  nodes = list.snapshot();
  EXPECT_EQ(nodes[0].ipaddrlist, (std::vector<std::uint32_t>{Addr("10.0.0.50")}));
  EXPECT_EQ(nodes[0].state, SYS_CLIENT_RUNNING);
}

TEST_F(SysListTest, StateByAddressLooksAtTheFirstAddressOnly) {
  list.InsertToSystemList("pc1", {Addr("10.0.0.1"), Addr("10.0.0.2")}, SYS_DOWN, "", "");
  list.ModifySystemState(Addr("10.0.0.2"), SYS_CLIENT_RUNNING);
  EXPECT_EQ(list.snapshot()[0].state, SYS_DOWN);
  EXPECT_NE(logText(Log::Error).find("*** ModifySystemState failed for (10.0.0.2) ***"), std::string::npos);
  list.ModifySystemState(Addr("10.0.0.1"), SYS_UP_NO_CLIENT);
  EXPECT_EQ(list.snapshot()[0].state, SYS_UP_NO_CLIENT);
}

TEST_F(SysListTest, UploadRefilesUnderTheNewHostNameEvenAtTheHead) {
  FakeResolver dns;
  list.InsertToSystemList("aaa", {Addr("10.0.0.1")}, SYS_DOWN, "DOM", "note");
  list.InsertToSystemList("zzz", {Addr("10.0.0.9")}, SYS_DOWN, "", "");
  // The resolver answers with a full DNS name. The upload returns its first label lower-cased
  // ("renamed"), and the head node "aaa" is refiled under it. Its domain and comment are kept, and
  // "zzz" stays after it.
  dns.names[Addr("10.0.0.1")] = "Renamed.office.example";
  // The name the upload's file is written under.
  EXPECT_EQ(list.ModifySystemInfo(Addr("10.0.0.1"), SYS_CLIENT_RUNNING, dns), "renamed");
  auto nodes = list.snapshot();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].sysname, "renamed");
  EXPECT_EQ(nodes[0].state, SYS_CLIENT_RUNNING);
  EXPECT_EQ(nodes[0].domainname, "DOM");
  EXPECT_EQ(nodes[0].comment, "note");
  EXPECT_EQ(nodes[1].sysname, "zzz");
}

TEST_F(SysListTest, UploadOntoAnExistingNameMergesIntoIt) {
  FakeResolver dns;
  list.InsertToSystemList("old", {Addr("10.0.0.1")}, SYS_DOWN, "", "");
  list.InsertToSystemList("pc2", {Addr("10.0.0.2")}, SYS_DOWN, "", "");
  // The look-up names "pc2", which is already listed, so the two nodes become one. The address the
  // upload came from is put first.
  dns.names[Addr("10.0.0.1")] = "pc2";
  EXPECT_EQ(list.ModifySystemInfo(Addr("10.0.0.1"), SYS_CLIENT_RUNNING, dns), "pc2");
  auto nodes = list.snapshot();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].sysname, "pc2");
  EXPECT_EQ(nodes[0].state, SYS_CLIENT_RUNNING);
  EXPECT_EQ(nodes[0].ipaddrlist.front(), Addr("10.0.0.1"));  // the live address
}

TEST_F(SysListTest, FailedLookUpStillSetsTheState) {
  FakeResolver dns;  // knows nobody
  list.InsertToSystemList("pc1", {Addr("10.0.0.1")}, SYS_DOWN, "", "");
  // When the look-up fails, the node keeps its name, still gets the new state, and the call
  // returns that name.
  EXPECT_EQ(list.ModifySystemInfo(Addr("10.0.0.1"), SYS_CLIENT_RUNNING, dns), "pc1");
  EXPECT_EQ(list.snapshot()[0].sysname, "pc1");
  EXPECT_EQ(list.snapshot()[0].state, SYS_CLIENT_RUNNING);
  EXPECT_NE(logText(Log::Error).find("Unable to get host-entry for the system:10.0.0.1:"), std::string::npos);

  // An address that is not listed returns no name and leaves a record with the address.
  EXPECT_EQ(list.ModifySystemInfo(Addr("10.0.0.77"), SYS_CLIENT_RUNNING, dns), std::nullopt);
  EXPECT_NE(logText(Log::Error).find("The specifed IP is not found in list:10.0.0.77:0:"), std::string::npos);

  // The record carries the look-up's own error, never what an earlier call left.
  struct NoName : Resolver {
    std::optional<HostEntry> reverse(std::uint32_t) override {
      errno = EAI_NONAME;
      return std::nullopt;
    }
  } noName;
  // errno is set beforehand to a different value, so the record can only show EAI_NONAME if it
  // takes the code from the look-up itself.
  errno = EINPROGRESS;
  list.ModifySystemInfo(Addr("10.0.0.1"), SYS_CLIENT_RUNNING, noName);
  EXPECT_NE(logText(Log::Error).find("system:10.0.0.1:" + std::to_string(EAI_NONAME) + ":"), std::string::npos);
}

// Names are computer names: 15 bytes at most. A longer one is refused with
// one record and is never listed; the bound's own length is taken.
TEST_F(SysListTest, AMachineNameLongerThanAComputerNameIsRefused) {
  const struct {
    std::size_t length;
    // Lengths on both sides of the 15-byte bound, then far beyond it. Each case lists both nodes
    // or neither.
    bool listed;
  } cases[] = {{1, true}, {14, true}, {15, true}, {16, false}, {63, false}, {253, false}, {21836, false}};
  int refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    list.clear();
    list.InsertToSystemList(std::string(c.length, 'm'), {Addr("10.0.0.1")}, SYS_CLIENT_RUNNING, "", "");
    list.EnterFromFile("file", std::string(c.length, 'f'), Addr("10.0.0.2"));
    EXPECT_EQ(list.snapshot().size(), c.listed ? 2u : 0u);
    // The log is per test, not per case, so the expected count of refusal records grows by one for
    // each refused length.
    refused += c.listed ? 0 : 1;
    // Only the insert speaks: a file's name was refused when it was uploaded.
    EXPECT_EQ(testing::Occurrences(logText(Log::Error), "Machine name longer than 15 bytes refused"),
              static_cast<std::size_t>(refused));
  }
}

// A file names one machine. Rewritten to name machine after machine, it
// leaves only its last one in the list; a machine that a poll has named too
// stays when the file names another.
TEST_F(SysListTest, AFileNamesOneMachineHoweverOftenItIsRewritten) {
  // Each rewrite of file pc9 drops the machine it named before, so after 50 rewrites only
  // "claim49" is left, in state SYS_DOWN.
  for (int i = 0; i < 50; ++i) list.EnterFromFile("pc9", "claim" + std::to_string(i), Addr("10.0.0.9"));
  EXPECT_EQ(names(), (std::vector<std::string>{"claim49"}));
  EXPECT_EQ(list.snapshot()[0].state, SYS_DOWN);

  list.InsertToSystemList("claim49", {Addr("10.0.0.9")}, SYS_CLIENT_RUNNING, "", "");  // its console polled
  // "PC9" matches file pc9 without regard to case. Because a poll also inserted "claim49", the
  // rewrite does not remove it.
  list.EnterFromFile("PC9", "other", Addr("10.0.0.9"));
  EXPECT_EQ(names(), (std::vector<std::string>{"claim49", "other"}));
  // Two files naming one machine: either may move on without taking it away
  // while the other still names it at the next load.
  list.EnterFromFile("pc8", "other", Addr("10.0.0.8"));
  // pc8 moving from "other" to "third" keeps "other", because pc9 still names it.
  list.EnterFromFile("pc8", "third", Addr("10.0.0.8"));
  EXPECT_EQ(names(), (std::vector<std::string>{"claim49", "other", "third"}));
}

TEST_F(SysListTest, PollAllSystemsSendsToEveryFirstAddressInOrder) {
  // b has two addresses, and only the first is sent to.
  list.InsertToSystemList("b", {Addr("10.0.0.2"), Addr("10.0.1.2")}, SYS_DOWN, "", "");
  list.InsertToSystemList("a", {Addr("10.0.0.1")}, SYS_DOWN, "", "");
  std::vector<std::uint32_t> sent;
  int pauses = 0;
  list.PollAllSystems([&](std::uint32_t a) { sent.push_back(a); }, [&] { ++pauses; });
  // Sends follow list order, a before b, and the pause runs once for each machine.
  EXPECT_EQ(sent, (std::vector<std::uint32_t>{Addr("10.0.0.1"), Addr("10.0.0.2")}));
  EXPECT_EQ(pauses, 2);
}

}  // namespace
}  // namespace ostrel::server
