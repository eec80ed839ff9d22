// A note's send state in its caption while and after it is sent: the
// animation's frames every 200 ms until the delivery report, the failed
// state when none has come 30 seconds after the send started (measured from
// that moment, so a busy event loop cannot stretch it), and what the report
// makes of the note: delivered or failed, and, for a note sent to be
// deleted, whether it goes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "console/notes/notecaption.h"

namespace ostrel {

// The frame after this one: 0 or 2 -> 1, 1 -> 2, anything else -> 0.
int NextSendFrame(int status);

class SendAnimation {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kFrame{200};
  static constexpr std::chrono::milliseconds kLimit{30'000};

  void Start(TimePoint now) { started_ = now; }
  void Stop() { started_.reset(); }
  bool Running() const { return started_.has_value(); }
  // One tick of the frame timer: the status to show. At the deadline it is
  // the failed state, and the animation has stopped.
  int Tick(int status, TimePoint now);

 private:
  std::optional<TimePoint> started_;
};

// What a delivery report does to the window.
struct SendResultPlan {
  int status = kSendDelivered;
  std::string failedTo, failedCc, failedBcc;
  bool destroyWindow = false;  // the note was deleted from the store
  bool deleteFailed = false;   // the store could not delete it: the window stays, the user is told
};

// Any failed list makes the send failed and is kept; none delivers. A note
// sent to be deleted is deleted (through `deleteNote`) only when nobody
// failed.
SendResultPlan PlanSendResult(const std::string& failedTo, const std::string& failedCc, const std::string& failedBcc,
                              bool deleteAfterSend, const std::function<bool()>& deleteNote);

}  // namespace ostrel
