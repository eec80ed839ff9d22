// The query service end to end on loopback: a dispatcher, a database
// directory of machine files and the query library behind it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "console/inventory/querycriteria.h"
#include "platform/machinedir.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"
#include "server/config.h"
#include "server/query.h"
#include "server/server_fixture.h"

namespace ostrel::server {
namespace {

using namespace testing;

// Builds a QUERY_REQUEST datagram: the request code, a four-byte length, then the record. The
// length defaults to the record's true size. Passing another value lets a test announce a length
// the bytes do not carry, as the two "too long" cases do with an empty record.
Bytes Request(const Bytes& record, std::optional<std::uint32_t> announced = std::nullopt) {
  ByteWriter w;
  w.u16(QUERY_REQUEST).u32(announced.value_or(static_cast<std::uint32_t>(record.size()))).raw(record);
  return w.take();
}

// Default criteria, after NormaliseCriteria, match every stored machine. value() throws if the
// criteria cannot be encoded, so a bad record fails the test here rather than at the server.
Bytes Record(const std::function<void(QueryCriteria&)>& set = {}) {
  QueryCriteria q;
  if (set) set(q);
  NormaliseCriteria(q);
  return EncodeQuery(q).value();
}

// The expected answer is the result code followed by the names as a 16-bit-length string, with ";"
// between names.
Bytes Reply(const std::string& names) {
  ByteWriter w;
  w.u16(QUERY_RESULT).str16(names);
  return w.take();
}

// The whole reply the service gives for any query it cannot answer. Every failing case expects
// exactly these two bytes.
const Bytes kFailed = {0x10, 0x10};

// Machines built here differ only in their one software name, so a query can pick them apart by
// that name alone.
MachineReport Machine(const std::string& software) {
  MachineReport m;
  m.hardware.osName = "Windows 98";
  m.hardware.drives = {{"C:\\", 20.0f, 5.0f, "Hard Drive"}};
  m.software = {{software}};
  return m;
}

// The database path is set and its folder made before StartQueryLibrary. TearDown stops the
// listener before CleanupQueryLibrary, so no request is dispatched to a library already cleaned
// up.
class QueryServiceTest : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    Settings().databasePath = "db\\";
    fs::create_directory("db");
    StartQueryLibrary();
  }
  void TearDown() override {
    stopListener();
    CleanupQueryLibrary();
    Settings().databasePath.clear();
    ListenerTest::TearDown();
  }
  // Writes through the same machine-file format the query library reads.
  void store(const std::string& name, const MachineReport& m) {
    ASSERT_TRUE(WriteMachineFile(MachineFilePath(DatabaseDir(), name), BuildReport(m)));
  }
};

TEST_F(QueryServiceTest, AnswersTheMatchingMachines) {
  store("pc1", Machine("Office Suite 2000"));
  store("pc2", Machine("Web Browser"));
  store("pc3", Machine("Office Suite 2000"));
  // With default criteria all three stored machines come back, in name order.
  EXPECT_EQ(Exchange(port, Request(Record())), Reply("pc1;pc2;pc3"));
  // "office*" matches "Office Suite 2000" on pc1 and pc3 but not "Web Browser" on pc2.
  EXPECT_EQ(Exchange(port, Request(Record([](QueryCriteria& q) { q.c(40) = "office*"; q.c(23) = "C:"; }))),
            Reply("pc1;pc3"));
  EXPECT_EQ(Exchange(port, Request(Record([](QueryCriteria& q) { q.c(40) = "Compiler"; }))), Reply(""));
  EXPECT_NE(logText(Log::Client).find("QUERY_REQUEST request; Client = 127.0.0.1\n"), std::string::npos);
  EXPECT_NE(logText(Log::Server).find("Query result sent\n"), std::string::npos);
}

TEST_F(QueryServiceTest, QueriesThatCannotBeAnsweredFail) {
  struct Case {
    const char* what;
    Bytes request;
    const char* logged;
  };
  const Bytes whole = Request(Record());
  const Bytes garbage(40, 0x07);
  const Case cases[] = {
      {"record cut short", Bytes(whole.begin(), whole.end() - 1), "Unable to read query record"},
      {"length cut short", {0x08, 0x10, 0x6F, 0x00}, "Unable to read query buffer length"},
      {"length above the largest record", Request({}, 0x10000), "Query record too long"},
      {"huge length", Request({}, 0xFFFFFFFF), "Query record too long"},
      {"not a query record", Request(garbage), "Error in Query"},
  };
  store("pc1", Machine("Office Suite 2000"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error log keeps what earlier cases wrote, and each case looks for its own record in it.
    EXPECT_EQ(Exchange(port, c.request), kFailed);
    std::string errors = logText(Log::Error);
    EXPECT_NE(errors.find(c.logged), std::string::npos);
    EXPECT_NE(errors.find("Unable to perform query"), std::string::npos);
  }
}

TEST_F(QueryServiceTest, EmptyOrMissingDatabaseFails) {
  // An existing but empty database folder fails as a missing one does.
  EXPECT_EQ(Exchange(port, Request(Record())), kFailed);
  fs::remove("db");
  EXPECT_EQ(Exchange(port, Request(Record())), kFailed);
  EXPECT_NE(logText(Log::Error).find("No files in database"), std::string::npos);
}

TEST_F(QueryServiceTest, LongResultIsCutAtAName) {
  // 4500 names of 15 bytes: 71999 bytes of names, more than a reply can say.
  auto file = EncodeMachineFile(BuildReport(Machine("x"))).value();
  // One encoded machine file is copied under 4500 names of "machine-" and seven digits.
  for (int i = 0; i < 4500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "machine-%07d", i);
    std::ofstream(DatabaseDir() + name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                 static_cast<std::streamsize>(file.size()));
  }
  Bytes reply = Exchange(port, Request(Record()));
  ASSERT_GE(reply.size(), 4u);
  // The length is read low byte first from the two bytes after the result code. For example, 0xFF
  // then 0xFF gives 65535, so the whole reply is 65539 bytes and nothing follows the names.
  std::size_t length = reply[2] | (reply[3] << 8);
  EXPECT_EQ(reply.size(), 4 + length);
  // 4096 whole names and the ";" between them: 4096 * 16 - 1 bytes, exactly the largest.
  EXPECT_EQ(length, 65535u);
  std::string names(reply.begin() + 4, reply.end());
  EXPECT_EQ(names.substr(0, 16), "machine-0000000;");
  // Names come in order, so the last kept is the 4096th, number 4095.
  EXPECT_EQ(names.substr(names.size() - 15), "machine-0004095");
  EXPECT_NE(logText(Log::Server).find("cut to 65535 bytes"), std::string::npos);
}

TEST(QueryService, FileListAndResultFitting) {
  EXPECT_EQ(MachineFileList({"pc1", "pc2", "pc3"}), "pc1;pc2;pc3");
  EXPECT_EQ(MachineFileList({}), "");
  EXPECT_EQ(FitQueryResult("a;b"), "a;b");
  std::string exact(65535, 'a');
  EXPECT_EQ(FitQueryResult(exact), exact);
  // This is 65537 bytes; the cut falls at the last ";" that fits, leaving 65534. Text with no ";"
  // that is over the limit, as in the next case, leaves nothing.
  std::string over = std::string(65534, 'a') + ";bb";
  EXPECT_EQ(FitQueryResult(over), std::string(65534, 'a'));
  EXPECT_EQ(FitQueryResult(std::string(70000, 'a')), "");
}

}  // namespace
}  // namespace ostrel::server
