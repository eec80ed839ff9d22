// The memory the console's open notes hold together: their decoded
// pictures, their laid-out text and the bodies they keep whole. Anyone on
// the network can send notes, and a note of a few kilobytes can ask for
// tens of megabytes once shown, so a limit for each note alone would let a
// crowd of them take the machine: there is one budget for all of them.
//
// Each note window holds an account of it; all it holds goes back when the
// account ends. What a window cannot do without (the text it shows, down to
// a small part of it; a body kept because no store has it) is charged
// whatever is left; what it can do without (a picture, which it then shows
// as a box until there is room) is taken only while the budget has it. A
// window that waits for room is woken, in the order the windows began to
// wait, each time another gives memory back; one that finds no room yet
// waits on in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ostrel {

// For every open note together.
inline constexpr std::uint64_t kNoteMemoryBudget = std::uint64_t{512} << 20;

class NoteMemoryAccount;

class NoteMemory {
 public:
  explicit NoteMemory(std::uint64_t budget = kNoteMemoryBudget) : budget_(budget) {}
  NoteMemory(const NoteMemory&) = delete;
  NoteMemory& operator=(const NoteMemory&) = delete;

  std::uint64_t Budget() const { return budget_; }
  std::uint64_t Used() const { return used_; }
  std::uint64_t Left() const { return used_ >= budget_ ? 0 : budget_ - used_; }

 private:
  friend class NoteMemoryAccount;
  void Returned();

  std::uint64_t budget_;
  std::uint64_t used_ = 0;
  std::vector<NoteMemoryAccount*> waiting_;  // in the order they began to wait
  std::uint64_t turns_ = 0;
};

class NoteMemoryAccount {
 public:
  explicit NoteMemoryAccount(NoteMemory& memory) : memory_(memory) {}
  ~NoteMemoryAccount();
  NoteMemoryAccount(const NoteMemoryAccount&) = delete;
  NoteMemoryAccount& operator=(const NoteMemoryAccount&) = delete;

  // Takes the bytes when the budget has them left; false, with nothing
  // taken, when it has not.
  bool Take(std::uint64_t bytes);
  // Takes the bytes whatever is left.
  void Charge(std::uint64_t bytes);
  // Gives back some of what this account holds, or all of it.
  void Give(std::uint64_t bytes);
  void GiveAll() { Give(held_); }

  std::uint64_t Held() const { return held_; }
  // What the budget has left for anyone.
  std::uint64_t Left() const { return memory_.Left(); }

  // `wake` runs once, the next time any account gives memory back (it may
  // be run from within that account's Give or its end: it should only
  // arrange for the window to try again). An account that waits again
  // keeps the place it first took, until it is done waiting (an empty
  // `wake`).
  void WaitForRoom(std::function<void()> wake);
  bool Waiting() const { return static_cast<bool>(wake_); }

 private:
  friend class NoteMemory;
  void StopWaiting();

  NoteMemory& memory_;
  std::uint64_t held_ = 0;
  std::function<void()> wake_;
  std::uint64_t turn_ = 0;  // its place among those waiting; 0 when done
};

}  // namespace ostrel
