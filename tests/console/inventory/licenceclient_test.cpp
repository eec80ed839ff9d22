// The licence client against scripted loopback servers: GET_SOFTWARE_INFO
// with good and hostile replies, each ending in exactly one notice with the
// box the user sees; SET_SOFTWARE_INFO with its results; the alert switch;
// and a client that goes while its fetch or its change runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "console/inventory/licenceclient.h"
#include "golden.h"
#include "scriptedserver.h"

namespace ostrel {
namespace {

using testing::PostedCalls;
using testing::ScriptedServer;

// The session of account "x" with a 13-character hash, and its block.
constexpr char kHash[] = "JXabcdefghijk";
const Bytes kFetchRequest = Hex(R"(22 10  01 00 "x" 0D 00 "JXabcdefghijk")");

// Two records: bash, alert flag 2 (on), 2 installations, 1 licence, limit 1,
// on pc1 and pc2; gimp, alert off, 1 installation, unlimited, limit 5, on pc1.
const Bytes kRecords = Hex(R"(02 04 00 "bash" 02 00 00 00 01 00 00 00 01 00 00 00 08 00 00 00 "pc1;pc2;"
                              00 04 00 "gimp" 01 00 00 00 FF FF FF FF 05 00 00 00 04 00 00 00 "pc1;")");
const Bytes kTable = Cat({Hex("22 10 00 00 02 00 00 00"), kRecords});

const RequestOptions kQuick{2'000, 2'000};
const RequestMessage kNotResponding{kServerNotResponding, true};

class LicenceClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<CLicenceClient> Client(Endpoint at) {
    return std::make_unique<CLicenceClient>(
        session, [at] { return at; }, calls.poster(), [this](const RequestMessage& m) { shown.push_back(m); },
        [this](const std::string& line) { logged.push_back(line); }, kQuick, kQuick);
  }
  CLicenceClient::Notify Counter() {
    return [this](LicenceNotice notice, int row) { notices.push_back({notice, row}); };
  }
  // Runs the fetch's hand-over and makes sure no second notice follows.
  void Settle() {
    ASSERT_TRUE(calls.RunPosted());
    EXPECT_FALSE(calls.RunPosted(100));
  }

  CAdminSession session{"x"};
  PostedCalls calls;
  std::vector<RequestMessage> shown;
  std::vector<std::string> logged;
  std::vector<std::pair<LicenceNotice, int>> notices;
};

TEST_F(LicenceClientTest, FetchRepliesEachEndInOneNoticeWithTheirBox) {
  session.SetPasswordHash(kHash);
  const std::vector<std::pair<LicenceNotice, int>> oneNotice = {{LicenceNotice::ListReplaced, 0}};
  const struct {
    const char* name;
    Bytes reply;
    std::size_t items;
    std::optional<RequestMessage> box;
  } cases[] = {
      {"good", kTable, 2, std::nullopt},
      {"no product", Hex("22 10 00 00 00 00 00 00"), 0, std::nullopt},
      {"wrong password", Hex("22 10 FC FF"),
       0, RequestMessage{"Error in licence mangement. Server returned code = 65532", true}},
      {"wrong code", Cat({Hex("23 10 00 00 02 00 00 00"), kRecords}), 0, kNotResponding},
      {"count with its top bit", Cat({Hex("22 10 00 00 00 00 00 80"), kRecords}), 0, kNotResponding},
      {"count past any reply", Cat({Hex("22 10 00 00 FF FF FF 7F"), kRecords}), 0, kNotResponding},
      {"list length 0xFFFFFFFF", Cat({Hex("22 10 00 00 02 00 00 00"), Bytes(kRecords.begin(), kRecords.begin() + 31),
                                      Hex(R"(00 04 00 "gimp" 01 00 00 00 01 00 00 00 01 00 00 00 FF FF FF FF "pc1;")")}),
       1, kNotResponding},
      {"closed in the third record", Cat({Hex("22 10 00 00 03 00 00 00"), kRecords, Hex(R"(00 09 00 "lib")")}), 2,
       kNotResponding},
      {"closed in the status", Hex("22 10 00"), 0, kNotResponding},
      {"closed at once", Bytes{}, 0, kNotResponding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(kFetchRequest.size(), c.reply);
    auto client = Client(server.endpoint());
    shown.clear();
    notices.clear();
    ASSERT_TRUE(client->StartFetch(Counter()));
    EXPECT_TRUE(client->IsBusy());
    Settle();
    EXPECT_FALSE(client->IsBusy());
    EXPECT_EQ(server.request(), kFetchRequest);
    EXPECT_EQ(notices, oneNotice);
    EXPECT_EQ(client->GetItems().size(), c.items);
    EXPECT_EQ(shown, c.box ? std::vector<RequestMessage>{*c.box} : std::vector<RequestMessage>{});
  }
}

TEST_F(LicenceClientTest, TheTableAsItArrived) {
  session.SetPasswordHash(kHash);
  ScriptedServer server(kFetchRequest.size(), kTable);
  auto client = Client(server.endpoint());
  ASSERT_TRUE(client->StartFetch(Counter()));
  Settle();
  ASSERT_EQ(client->GetItems().size(), 2u);
  const LicenceItem& bash = client->GetItems()[0];
  EXPECT_EQ(bash.alertFlag, 2);
  EXPECT_EQ(bash.name, "bash");
  EXPECT_EQ(bash.installations, 2u);
  EXPECT_EQ(bash.licences, 1u);
  EXPECT_EQ(bash.alertLimit, 1u);
  EXPECT_EQ(bash.installedOn, "pc1;pc2;");
  EXPECT_EQ(client->GetItems()[1].licences, kUnlimitedLicences);
}

TEST_F(LicenceClientTest, WithoutASessionNothingIsAskedAndTheFetchStillEnds) {
  ScriptedServer server(kFetchRequest.size(), kTable);
  auto client = Client(server.endpoint());
  ASSERT_TRUE(client->StartFetch(Counter()));
  Settle();
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(shown, (std::vector<RequestMessage>{{"Error in sending data", true}}));
  EXPECT_EQ(notices.size(), 1u);
}

// The table first, then one SET_SOFTWARE_INFO answered with `result`.
class ModifyTest : public LicenceClientTest {
 protected:
  void SetUp() override { session.SetPasswordHash(kHash); }
  void Fetch(CLicenceClient& client) {
    ASSERT_TRUE(client.StartFetch(Counter()));
    Settle();
    notices.clear();
  }
};

TEST_F(ModifyTest, ResultsOfAChange) {
  const Bytes request = Hex(R"(23 10  01 00 "x" 0D 00 "JXabcdefghijk"  01 00 00 00
                               00 04 00 "bash" FF FF FF FF 07 00 00 00)");
  const struct {
    const char* name;
    Bytes reply;
    std::optional<RequestMessage> box;  // none: accepted
  } cases[] = {
      {"accepted", Hex("23 10 00 00"), std::nullopt},
      {"refused", Hex("23 10 FE FF"), RequestMessage{"Error in modify licence. Server returned code = 65534", true}},
      {"wrong code", Hex("22 10 00 00"), kNotResponding},
      {"result cut", Hex("23 10"), kNotResponding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{0x1022, kTable}, {0x1023, c.reply}});
    auto client = Client(server.endpoint());
    Fetch(*client);
    shown.clear();
    std::optional<bool> accepted;
    ASSERT_TRUE(client->ModifyLicence(7, "bash", kUnlimitedLicences, 7, 0, [&](bool ok) { accepted = ok; }));
    EXPECT_TRUE(client->IsChanging());
    Settle();
    EXPECT_FALSE(client->IsChanging());
    EXPECT_EQ(accepted, std::optional<bool>(!c.box));
    EXPECT_EQ(server.requests().back(), request);
    const LicenceItem& bash = client->GetItems()[0];
    if (c.box) {
      EXPECT_EQ(shown, std::vector<RequestMessage>{*c.box});
      EXPECT_TRUE(notices.empty());
      EXPECT_EQ(bash.licences, 1u);
    } else {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(notices, (std::vector<std::pair<LicenceNotice, int>>{{LicenceNotice::RowChanged, 7}}));
      EXPECT_EQ(bash.licences, kUnlimitedLicences);
      EXPECT_EQ(bash.alertLimit, 7u);
      EXPECT_EQ(bash.alertFlag, 0);
    }
    // A change never touches what the server counts.
    EXPECT_EQ(bash.installations, 2u);
    EXPECT_EQ(bash.installedOn, "pc1;pc2;");
  }
}

TEST_F(ModifyTest, TheAlertSwitchAndNamesThatAreNotThere) {
  ScriptedServer server({{0x1022, kTable}, {0x1023, Hex("23 10 00 00")}});
  // The entry after the code and the credential block.
  auto entry = [&server] {
    Bytes last = server.requests().back();
    return Bytes(last.begin() + static_cast<std::ptrdiff_t>(kFetchRequest.size()), last.end());
  };
  auto client = Client(server.endpoint());
  Fetch(*client);
  // Any flag but 0 is on: bash's 2 goes off, with its own licences and limit.
  ASSERT_TRUE(client->ToggleAlert(0, "bash"));
  Settle();
  EXPECT_EQ(entry(), Hex(R"(01 00 00 00 00 04 00 "bash" 01 00 00 00 01 00 00 00)"));
  ASSERT_TRUE(client->ToggleAlert(1, "gimp"));
  Settle();
  EXPECT_EQ(entry(), Hex(R"(01 00 00 00 01 04 00 "gimp" FF FF FF FF 05 00 00 00)"));
  EXPECT_EQ(client->GetItems()[1].alertFlag, 1);
  // Names compare byte for byte: nothing is sent for these.
  const int connections = server.connections();
  EXPECT_FALSE(client->ToggleAlert(0, "BASH"));
  EXPECT_FALSE(client->ModifyLicence(0, "gimp ", 1, 1, 1));
  EXPECT_EQ(server.connections(), connections);
}

// A change runs beside the caller, one at a time, with the table left as it
// is: nothing else starts while it runs. A client that goes meanwhile cuts
// it and tells nobody.
TEST_F(ModifyTest, DuringAChangeNothingElseStartsAndTheClientMayGo) {
  std::atomic<bool> answer{false};
  ScriptedServer server([&answer](const Bytes& request) -> std::optional<Bytes> {
    if (request.size() >= 2 && LoadU16(request.data()) == 0x1022) return kTable;
    while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::nullopt;
  });
  struct Answer {
    std::atomic<bool>& a;
    ~Answer() { a = true; }
  } answerAtTheEnd{answer};
  auto client = Client(server.endpoint());
  Fetch(*client);
  int ended = 0;
  ASSERT_TRUE(client->ToggleAlert(0, "bash", [&ended](bool) { ++ended; }));
  ASSERT_TRUE(testing::WaitFor([&] { return server.connections() == 2; }));
  EXPECT_FALSE(client->ModifyLicence(1, "gimp", 1, 1, 1));
  EXPECT_FALSE(client->ToggleAlert(0, "bash"));
  EXPECT_FALSE(client->StartFetch(Counter()));
  client->Clear();
  EXPECT_EQ(client->GetItems().size(), 2u);
  client.reset();
  calls.RunPosted(200);
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(LicenceClientTest, DuringAFetchNothingElseStartsAndTheClientMayGo) {
  session.SetPasswordHash(kHash);
  ScriptedServer server(kFetchRequest.size(), {}, /*silent=*/true);
  auto client = Client(server.endpoint());
  ASSERT_TRUE(client->StartFetch(Counter()));
  ASSERT_TRUE(testing::WaitFor([&] { return server.connections() == 1; }));
  EXPECT_FALSE(client->StartFetch(Counter()));
  EXPECT_FALSE(client->ToggleAlert(0, "bash"));
  client->Clear();
  // Destroyed mid-fetch: the worker is stopped and joined, and tells nobody.
  client.reset();
  calls.RunPosted(200);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(server.connections(), 1);
}

}  // namespace
}  // namespace ostrel
