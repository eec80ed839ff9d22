// The open notes' memory and the windows' accounts of it.
#include "console/notes/notememory.h"

#include <algorithm>
#include <utility>

namespace ostrel {

// Every window waiting is woken; those that still find no room wait again,
// behind any that began to wait since.
void NoteMemory::Returned() {
  std::vector<NoteMemoryAccount*> woken = std::exchange(waiting_, {});
  for (NoteMemoryAccount* account : woken)
    if (std::function<void()> wake = std::exchange(account->wake_, {})) wake();
}

NoteMemoryAccount::~NoteMemoryAccount() {
  StopWaiting();
  GiveAll();
}

bool NoteMemoryAccount::Take(std::uint64_t bytes) {
  if (bytes > memory_.Left()) return false;
  Charge(bytes);
  return true;
}

void NoteMemoryAccount::Charge(std::uint64_t bytes) {
  held_ += bytes;
  memory_.used_ += bytes;
}

void NoteMemoryAccount::Give(std::uint64_t bytes) {
  bytes = std::min(bytes, held_);
  if (bytes == 0) return;
  held_ -= bytes;
  memory_.used_ -= bytes;
  memory_.Returned();
}

void NoteMemoryAccount::WaitForRoom(std::function<void()> wake) {
  StopWaiting();
  if (!wake) {
    turn_ = 0;
    return;
  }
  wake_ = std::move(wake);
  if (turn_ == 0) turn_ = ++memory_.turns_;
  std::vector<NoteMemoryAccount*>& waiting = memory_.waiting_;
  waiting.insert(
      std::upper_bound(waiting.begin(), waiting.end(), this,
                       [](const NoteMemoryAccount* a, const NoteMemoryAccount* b) { return a->turn_ < b->turn_; }),
      this);
}

void NoteMemoryAccount::StopWaiting() {
  wake_ = nullptr;
  std::erase(memory_.waiting_, this);
}

}  // namespace ostrel
