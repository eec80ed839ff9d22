// A note window's sending, and its reply and forward.
#include "console/notes/gui/notesending.h"

#include <QWidget>

#include "console/core/pclist.h"
#include "console/notes/notecaption.h"
#include "console/notes/notecommands.h"
#include "console/notes/notemenu.h"
#include "console/notes/notereply.h"
#include "console/notes/notestore.h"

namespace ostrel {

// The timer's receiver context is the window, so the tick connection ends when the window is
// destroyed.
NoteSending::NoteSending(INoteWindow& note, QWidget& window, const NoteWindowHost& host,
                         std::function<void()> settled)
    : note_(note), window_(window), host_(host), settled_(std::move(settled)) {
  animationTimer_.setInterval(static_cast<int>(SendAnimation::kFrame.count()));
  QObject::connect(&animationTimer_, &QTimer::timeout, &window_, [this] { OnAnimationTick(); });
}

// ---- Sending ----------------------------------------------------------------------

void NoteSending::StartAnimation() {
  // Stopping first restarts a running animation and its timer from now instead of leaving the old
  // frame phase.
  StopAnimation();
  animation_.Start(std::chrono::steady_clock::now());
  animationTimer_.start();
}

void NoteSending::StopAnimation() {
  animation_.Stop();
  animationTimer_.stop();
}

void NoteSending::OnAnimationTick() {
  // A tick that arrives after the animation has stopped only stops the timer; the status is left
  // alone.
  if (!animation_.Running()) return animationTimer_.stop();
  status_ = animation_.Tick(status_, std::chrono::steady_clock::now());
  constexpr CaptionMetrics M = kCaptionMetrics;
  // Only the caption's state box is repainted: fx, fy as its corner, box as its width, cy as its
  // height.
  window_.update(QRect(M.fx, M.fy, M.box, M.cy));
  // On the tick where the animation ends, the timer stops and settled_ is told once.
  if (animation_.Running()) return;
  animationTimer_.stop();
  settled_();
}

void NoteSending::OnResult(const std::string& failedTo, const std::string& failedCc, const std::string& failedBcc) {
  // The animation ends first so that no later tick overwrites the status taken from the plan.
  StopAnimation();
  // The deletion is handed to the plan as a callback, so PlanSendResult decides whether it runs;
  // without a store it yields false.
  SendResultPlan plan = PlanSendResult(failedTo, failedCc, failedBcc, deleteAfterSend_,
                                       [this] { return host_.store && host_.store->DeleteNote(&note_); });
  NoteRecord& note = note_.Note();
  note.FailedTo = plan.failedTo;
  note.FailedCc = plan.failedCc;
  note.FailedBcc = plan.failedBcc;
  status_ = plan.status;
  window_.update();
  // settled_ runs before Destroy, while the window still stands.
  settled_();
  if (plan.destroyWindow)
    note_.Destroy();
  else if (plan.deleteFailed && host_.inform)
    host_.inform(&window_, kUnableToDelete);
}

void NoteSending::SendWithSentLists() {
  NoteRecord& note = note_.Note();
  note.SentTo = recipients_.To;
  note.SentCc = recipients_.Cc;
  note.SentBcc = recipients_.Bcc;
  // The failures of an earlier report are cleared so they do not stay with this send.
  note.FailedTo.clear();
  note.FailedCc.clear();
  note.FailedBcc.clear();
  // Without a store, the sent lists are still recorded but nothing is sent.
  if (host_.store) host_.store->SendNote(&note_);
}

void NoteSending::SendTo() {
  if (!host_.sendTo) return;
  std::optional<SendToChoice> choice = host_.sendTo(&window_);
  if (!choice) return;
  recipients_.To = choice->to;
  recipients_.Cc = choice->cc;
  // The Send To choice carries only to and cc, so an earlier Bcc is dropped.
  recipients_.Bcc.clear();
  deleteAfterSend_ = choice->deleteAfterSend;
  SendWithSentLists();
}

// A reply to a note sent from here has nobody to go to: the user is asked
// where.
void NoteSending::Send() {
  // A To list that splits into no PC names goes through the Send To dialog instead.
  if (SplitPcNames(recipients_.To).empty()) return SendTo();
  deleteAfterSend_ = true;
  SendWithSentLists();
}

// ---- Reply and forward ------------------------------------------------------------

// The window was made from a stored note. It has no sender any more: it is
// this user's note.
void NoteSending::Prepare(const NoteRecipients& to, const std::string& title, int mode) {
  recipients_ = to;
  NoteRecord& note = note_.Note();
  note.Title = title;
  note.Sender.clear();
  mode_ = mode;
}

std::string NoteSending::PrepareReply(bool all) {
  const NoteRecord& note = note_.Note();
  // The quote line is taken before Prepare, because Prepare clears the sender it is made from.
  std::string quoteLine = ReplyQuoteLine(note.Sender);
  Prepare(ReplyRecipients(note, all), ReplyTitle(note.Title), kNoteModeReply);
  return quoteLine;
}

std::string NoteSending::PrepareForward() {
  // A forward starts with no recipients.
  Prepare(NoteRecipients{}, ForwardTitle(note_.Note().Title), kNoteModeForward);
  return ForwardQuoteLine();
}

}  // namespace ostrel
