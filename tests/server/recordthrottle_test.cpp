// The error log's flood throttle, on a clock the test moves.
#include "server/recordthrottle.h"

#include <gtest/gtest.h>

#include <regex>

#include "server/error.h"
#include "server_fixture.h"

namespace ostrel::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every record comes from one function, file and line. Only the message, which is the kind, and
// the source vary.
RecordThrottle::Record Rec(std::string_view message, std::string_view source) {
  return {"HandlePollRequest", "reqserv.cpp", 160, message, source};
}

// How many of `count` records from the source are written.
int Admitted(RecordThrottle& t, std::string_view message, std::string_view source, int count, Clock::time_point at) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += t.admit(Rec(message, source), at);
  return n;
}

TEST(RecordThrottle, EachSourceAndEachKindHasItsShareOfAnInterval) {
  // The interval is 10 s, with 3 records per source and 5 per kind. Left out here: 47 + 48 + 50 =
  // 145.
  RecordThrottle t({10s, 3, 5});
  Clock::time_point t0{};
  EXPECT_EQ(Admitted(t, "Bad datagram", "10.0.0.1", 50, t0), 3);
  EXPECT_EQ(Admitted(t, "Bad datagram", "10.0.0.2", 50, t0 + 1s), 2);  // the kind's five are used up
  EXPECT_EQ(Admitted(t, "Bad datagram", "10.0.0.3", 50, t0 + 2s), 0);
  EXPECT_EQ(Admitted(t, "Other kind", "10.0.0.1", 50, t0 + 2s), 3);  // another kind counts apart
  // The interval began with the first record at t0, so it is not over until t0 + 10 s.
  EXPECT_TRUE(t.due(t0 + 9s).empty());

  auto summaries = t.due(t0 + 10s);
  ASSERT_EQ(summaries.size(), 1u);  // "Other kind" began at 2 s: not over yet
  EXPECT_EQ(summaries[0].message, "Bad datagram (145 more in 10 s)");
  // The 145 left out came from three sources, so the summary names none of them.
  EXPECT_EQ(summaries[0].context, "several sources");
  EXPECT_EQ(summaries[0].function, "HandlePollRequest");
  EXPECT_EQ(summaries[0].line, 160);

  // A new interval starts afresh.
  EXPECT_EQ(Admitted(t, "Bad datagram", "10.0.0.1", 4, t0 + 11s), 3);
  summaries = t.due(t0 + 12s, true);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].message, "Other kind (47 more in 10 s)");
  EXPECT_EQ(summaries[0].context, "10.0.0.1");
  EXPECT_EQ(summaries[1].message, "Bad datagram (1 more in 1 s)");
  EXPECT_TRUE(t.due(t0 + 60s, true).empty());
}

// A log's lines keep the first one left out, for the summary to show.
TEST(RecordThrottle, ASummaryOfLinesShowsTheFirstLeftOut) {
  RecordThrottle t({10s, 2, 100});
  Clock::time_point t0{};
  const char* format = "MACHINE_INFO request; Client = %s\n";
  for (int i = 0; i < 5; ++i) {
    std::string line = "MACHINE_INFO request; Client = 10.0.0.1 #" + std::to_string(i) + "\n";
    // The kind is the format, not the formatted line, so lines that differ in text still count as
    // one kind. The sixth field is the line kept as the sample.
    EXPECT_EQ(t.admit({"", "", 0, format, "10.0.0.1", line}, t0 + std::chrono::seconds(i)), i < 2) << i;
  }
  auto summaries = t.due(t0 + 12s);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].sample, "MACHINE_INFO request; Client = 10.0.0.1 #2\n");
  EXPECT_EQ(summaries[0].leftOut, 3);
  // The seconds run from t0, where the interval began, to the due call at 12 s.
  EXPECT_EQ(summaries[0].seconds, 12);
  EXPECT_EQ(summaries[0].context, "10.0.0.1");
}

TEST(RecordThrottle, NothingLeftOutNeedsNoSummary) {
  RecordThrottle t({10s, 3, 5});
  EXPECT_EQ(Admitted(t, "Bad datagram", "10.0.0.1", 3, Clock::time_point{}), 3);
  // An interval that left nothing out ends silently, even well past its end.
  EXPECT_TRUE(t.due(Clock::time_point{} + 20s).empty());
}

using ErrorLogTest = testing::ServerDirTest;

TEST_F(ErrorLogTest, AFloodOfOneRecordCostsAFewLines) {
  for (int i = 0; i < 100000; ++i)
    ReportError({"HandlePollRequest", "reqserv.cpp", 160}, SEV_WARNING, "Bad datagram", "10.0.0.1", 0);
  // This forces the summary out. Ten records are written whole and one summary counts the other
  // 99990.
  FlushLogSummaries(true);
  std::string log = logText(Log::Error);
  EXPECT_LT(log.size(), 2000u);
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\nHandlePollRequest:reqserv\\.cpp:160:Bad datagram \\(99990 more in [0-9]+ s\\):10\\.0\\.0\\.1:0:")))
      << log;
}

}  // namespace
}  // namespace ostrel::server
