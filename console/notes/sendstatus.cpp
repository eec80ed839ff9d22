// The send animation and the delivery report's outcome.
#include "console/notes/sendstatus.h"

namespace ostrel {

int NextSendFrame(int status) {
  switch (status) {
    case kSendIdle:
    case kSendFrame2:
      return kSendFrame1;
    case kSendFrame1:
      return kSendFrame2;
    default:
      return kSendIdle;
  }
}

int SendAnimation::Tick(int status, TimePoint now) {
  // Before Start or after Stop the status passes through unchanged, so a stray timer tick moves no
  // frame.
  if (!started_) return status;
  // Measured from the moment of Start, not by counting ticks, so a slow timer that delivered fewer
  // than 150 ticks still fails the send at 30 seconds.
  if (now - *started_ >= kLimit) {
    // Cleared so that later ticks pass their status through.
    started_.reset();
    return kSendFailed;
  }
  return NextSendFrame(status);
}

SendResultPlan PlanSendResult(const std::string& failedTo, const std::string& failedCc, const std::string& failedBcc,
                              bool deleteAfterSend, const std::function<bool()>& deleteNote) {
  SendResultPlan plan;
  if (!failedTo.empty() || !failedCc.empty() || !failedBcc.empty()) {
    plan.status = kSendFailed;
    plan.failedTo = failedTo;
    plan.failedCc = failedCc;
    plan.failedBcc = failedBcc;
    return plan;
  }
  // Reached only when all three lists are empty, so a send that failed for anyone never deletes
  // the note.
  if (deleteAfterSend) {
    plan.destroyWindow = deleteNote();
    plan.deleteFailed = !plan.destroyWindow;
  }
  return plan;
}

}  // namespace ostrel
