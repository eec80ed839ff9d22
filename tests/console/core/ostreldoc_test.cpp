// The document without windows: selecting a machine empties its pages, then
// shows its report (or, after a failure, nothing with the request's box),
// and forgetting the login hides the product key; each through the hints
// the panes get, which reach every pane still there when one leaves.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/core/ostreldoc.h"
#include "console/core/recordfile.h"
#include "golden.h"
#include "reportfixture.h"
#include "scriptedserver.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

using testing::kHardware;
using testing::PostedCalls;
using testing::ScriptedServer;

// A hint as the recording pane notes it.
std::string Seen(int hint, const char* report) { return std::to_string(hint) + " " + report; }

// A pane that notes each hint with what the document then holds.
struct RecordingView : CView {
  explicit RecordingView(COstrelDoc& d) : doc(d) { doc.AddView(this); }
  ~RecordingView() override { doc.RemoveView(this); }
  void OnUpdate(int hint) override {
    seen.push_back(std::to_string(hint) + (doc.MachineInfo().GetMachineInfo() ? " report" : " empty"));
    if (then) then();
  }
  COstrelDoc& doc;
  std::vector<std::string> seen;
  std::function<void()> then;  // what the pane does after noting the hint
};

TEST(OstrelDoc, SelectingAMachineShowsItsReportOrNothingWithTheBox) {
  ScriptedServer server(7, Cat({Hex("08 20 01 00 8F 00"), kHardware}));
  PostedCalls ui;
  COstrelDoc doc([&] { return server.endpoint(); }, ui.poster(), "admin");
  std::vector<RequestMessage> boxes;
  doc.SetMessageSink([&boxes](const RequestMessage& m) { boxes.push_back(m); });
  RecordingView view(doc);

  ASSERT_TRUE(doc.SelectMachine("Pc1"));
  EXPECT_FALSE(doc.SelectMachine("Pc2")) << "one report at a time";
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_EQ(view.seen, std::vector<std::string>{Seen(kHintReportArrived, "report")});
  EXPECT_TRUE(boxes.empty());

  doc.SetServerEndpoint([] { return Endpoint{0, 1}; });  // no server known
  ASSERT_TRUE(doc.SelectMachine("Pc1"));
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_EQ(view.seen, (std::vector<std::string>{Seen(kHintReportArrived, "report"), Seen(kHintReportArrived, "empty")}));
  EXPECT_EQ(boxes, (std::vector<RequestMessage>{{kSocketConnectFailed, true}}));
}

TEST(OstrelDoc, ForgettingTheLoginHidesTheKeyOnceAndOnlyWhenLoggedIn) {
  PostedCalls ui;
  COstrelDoc doc([] { return Endpoint{}; }, ui.poster(), "admin");
  RecordingView view(doc);
  doc.ForgetLogin();
  EXPECT_TRUE(view.seen.empty());
  doc.Session().SetPasswordHash("hash");
  ASSERT_TRUE(doc.Session().IsLoggedIn());
  doc.ForgetLogin();
  EXPECT_FALSE(doc.Session().IsLoggedIn());
  EXPECT_EQ(view.seen, std::vector<std::string>{Seen(kHintLoginChanged, "empty")});
}

// The login asks the server beside the window: until it says yes there is
// no session (so nothing runs as if logged in), one login at a time; a yes
// makes the session and shows the key, a no leaves none and shows its box.
TEST(OstrelDoc, OnlyALoginTheServerAcceptsMakesTheSession) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}});
  PostedCalls ui;
  COstrelDoc doc([&] { return server.endpoint(); }, ui.poster(), "Administrator");
  std::vector<RequestMessage> boxes;
  doc.SetMessageSink([&boxes](const RequestMessage& m) { boxes.push_back(m); });
  RecordingView view(doc);
  std::vector<bool> outcomes;
  auto keep = [&outcomes](bool ok) { outcomes.push_back(ok); };

  ASSERT_TRUE(doc.LogIn("JX6ikbuqXmBnk", keep));
  EXPECT_FALSE(doc.LogIn("JX6ikbuqXmBnk", keep)) << "one login at a time";
  EXPECT_FALSE(doc.Session().IsLoggedIn()) << "no session before the server's yes";
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  EXPECT_TRUE(doc.Session().IsLoggedIn());
  EXPECT_EQ(view.seen, std::vector<std::string>{Seen(kHintLoginChanged, "empty")});
  EXPECT_EQ(server.request(), Hex(R"(24 10 0D 00 "Administrator" 0D 00 "JX6ikbuqXmBnk")"));

  doc.SetServerEndpoint([] { return Endpoint{0, 1}; });  // no server known
  doc.Session().Clear();
  ASSERT_TRUE(doc.LogIn("JX6ikbuqXmBnk", keep));
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(doc.Session().IsLoggedIn());
  EXPECT_EQ(boxes, (std::vector<RequestMessage>{{kSocketConnectFailed, true}}));
}

// Panes may leave while the others update (a pane closing itself, or one
// closing another): every pane still there gets the hint once, and a pane
// gone gets nothing.
TEST(OstrelDoc, APaneLeavingDuringAnUpdateTakesNoOtherPanesHint) {
  PostedCalls ui;
  COstrelDoc doc([] { return Endpoint{}; }, ui.poster(), "admin");
  RecordingView first(doc), second(doc), third(doc);
  first.then = [&] { doc.RemoveView(&first); };
  second.then = [&] { doc.RemoveView(&third); };
  doc.UpdateAllViews(kHintRebuildTree);
  EXPECT_EQ(first.seen, std::vector<std::string>{"1 empty"});
  EXPECT_EQ(second.seen, std::vector<std::string>{"1 empty"});
  EXPECT_TRUE(third.seen.empty());
}

using OstrelDocFiles = testing::StartDirTest;

TEST_F(OstrelDocFiles, ClearingTheQueriesRebuildsTheTree) {
  PostedCalls ui;
  COstrelDoc doc([] { return Endpoint{}; }, ui.poster(), "admin");
  RecordingView view(doc);
  ASSERT_TRUE(KeyedRecordFile(kQueryDataFile).WriteKeyedRecord(1, Hex("01")));
  doc.ClearQueries();
  EXPECT_EQ(view.seen, std::vector<std::string>{"1 empty"});
  EXPECT_EQ(KeyedRecordFile(kQueryDataFile).ReadKeyedRecords()->size(), 0u);
}

}  // namespace
}  // namespace ostrel
