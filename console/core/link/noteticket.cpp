// A note's ticket: one answer, "not kept" unless said otherwise.
#include "console/core/link/noteticket.h"

#include <atomic>
#include <utility>

namespace ostrel {

struct NoteTicket::State {
  explicit State(Answer a) : answer(std::move(a)) {}
  ~State() { Send(false); }
  void Send(bool kept) {
    if (!answered.exchange(true) && answer) answer(kept);
  }
  Answer answer;
  std::atomic<bool> answered{false};
};

NoteTicket::NoteTicket(Answer answer) : state_(std::make_shared<State>(std::move(answer))) {}

void NoteTicket::Send(bool kept) {
  if (state_) state_->Send(kept);
}

}  // namespace ostrel
