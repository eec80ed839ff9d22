// The document without windows: selecting a machine empties its pages, then
// shows its report (or, after a failure, nothing with the request's box),
// and forgetting the login hides the product key; each through the hints
// the panes get.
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

// A pane that notes each hint with what the document then holds.
struct RecordingView : CView {
  explicit RecordingView(COstrelDoc& d) : doc(d) { doc.AddView(this); }
  ~RecordingView() override { doc.RemoveView(this); }
  void OnUpdate(int hint) override {
    seen.push_back(std::to_string(hint) + (doc.MachineInfo().GetMachineInfo() ? " report" : " empty"));
  }
  COstrelDoc& doc;
  std::vector<std::string> seen;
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
  EXPECT_EQ(view.seen, std::vector<std::string>{"3 report"});
  EXPECT_TRUE(boxes.empty());

  doc.SetServerEndpoint([] { return Endpoint{0, 1}; });  // no server known
  ASSERT_TRUE(doc.SelectMachine("Pc1"));
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_EQ(view.seen, (std::vector<std::string>{"3 report", "3 empty"}));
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
  EXPECT_EQ(view.seen, std::vector<std::string>{"3 empty"});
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
