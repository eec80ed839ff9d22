// The send state: frames while a note is sent, the failed state 30 seconds
// after the start however the ticks came, and what a delivery report does.
#include "console/notes/sendstatus.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using std::chrono::milliseconds;

TEST(SendAnimation, FramesAlternateFromAnyState) {
  EXPECT_EQ(NextSendFrame(kSendIdle), kSendFrame1);
  EXPECT_EQ(NextSendFrame(kSendFrame1), kSendFrame2);
  EXPECT_EQ(NextSendFrame(kSendFrame2), kSendFrame1);
  // A new send after a report shows the note first.
  EXPECT_EQ(NextSendFrame(kSendDelivered), kSendIdle);
  EXPECT_EQ(NextSendFrame(kSendFailed), kSendIdle);
}

TEST(SendAnimation, OneHundredAndFiftyFramesThenFailed) {
  SendAnimation a;
  SendAnimation::TimePoint t0{};
  a.Start(t0);
  int status = kSendIdle, frames = 0;
  for (int tick = 1; a.Running(); ++tick) {
    status = a.Tick(status, t0 + tick * SendAnimation::kFrame);
    if (a.Running()) {
      ++frames;
      EXPECT_EQ(status, tick % 2 ? kSendFrame1 : kSendFrame2);
    }
  }
  EXPECT_EQ(frames, 149);  // the 150th tick is the deadline
  EXPECT_EQ(status, kSendFailed);
}

TEST(SendAnimation, TheDeadlineIsTimeNotTicks) {
  SendAnimation a;
  SendAnimation::TimePoint t0{};
  a.Start(t0);
  // A stalled event loop: three ticks in all, the last one late.
  EXPECT_EQ(a.Tick(kSendIdle, t0 + milliseconds(200)), kSendFrame1);
  EXPECT_EQ(a.Tick(kSendFrame1, t0 + milliseconds(29'999)), kSendFrame2);
  EXPECT_EQ(a.Tick(kSendFrame2, t0 + milliseconds(30'000)), kSendFailed);
  EXPECT_FALSE(a.Running());
  // Ticks after it stopped change nothing.
  EXPECT_EQ(a.Tick(kSendFailed, t0 + milliseconds(30'200)), kSendFailed);
}

TEST(SendResult, TableOfReportsDeleteAfterSendAndTheStore) {
  const struct {
    const char* what;
    const char *to, *cc, *bcc;
    bool deleteAfterSend;
    bool storeDeletes;
    int status;
    bool asked, destroyed, deleteFailed;
  } cases[] = {
      {"delivered", "", "", "", false, true, kSendDelivered, false, false, false},
      {"delivered, to be deleted", "", "", "", true, true, kSendDelivered, true, true, false},
      {"delivered, the store cannot delete", "", "", "", true, false, kSendDelivered, true, false, true},
      {"To failed", "pc9;", "", "", false, true, kSendFailed, false, false, false},
      {"Cc failed, to be deleted: kept", "", "pc9;", "", true, true, kSendFailed, false, false, false},
      {"Bcc failed", "", "", "x;", true, true, kSendFailed, false, false, false},
      {"the whole send failed", "All", "All", "All", true, true, kSendFailed, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool asked = false;
    SendResultPlan plan = PlanSendResult(c.to, c.cc, c.bcc, c.deleteAfterSend, [&] {
      asked = true;
      return c.storeDeletes;
    });
    EXPECT_EQ(plan.status, c.status);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(plan.destroyWindow, c.destroyed);
    EXPECT_EQ(plan.deleteFailed, c.deleteFailed);
    EXPECT_EQ(plan.failedTo, c.status == kSendFailed ? c.to : "");
    EXPECT_EQ(plan.failedCc, c.status == kSendFailed ? c.cc : "");
    EXPECT_EQ(plan.failedBcc, c.status == kSendFailed ? c.bcc : "");
  }
}

}  // namespace
}  // namespace ostrel
