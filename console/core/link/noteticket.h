// NoteTicket: how the connection that brought a note is to end. The command
// port hands one over with every note (and every delivery report, whose
// change to a note is kept the same way) and keeps the connection open until
// it is answered. Kept(), once the note is committed to "PostData", closes
// the connection in order, which is what tells the server that the note was
// taken; NotKept(), or the last copy of a ticket going unanswered (the note
// could not be stored, or the console ended first), resets it, and the
// server reports that recipient failed. So a kill at any moment before the
// commit never passes for a delivery.
//
// Copies share one answer and only the first counts. Any thread may answer;
// the answer goes to the command port's thread and costs it nothing there.
#pragma once

#include <functional>
#include <memory>

namespace ostrel {

class NoteTicket {
 public:
  using Answer = std::function<void(bool kept)>;

  // A ticket that answers nobody (a note that came some other way).
  NoteTicket() = default;
  explicit NoteTicket(Answer answer);

  void Kept() { Send(true); }
  void NotKept() { Send(false); }

 private:
  struct State;
  void Send(bool kept);

  std::shared_ptr<State> state_;
};

}  // namespace ostrel
