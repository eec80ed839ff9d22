// FrameOwner: what the main frame asks of the console that owns it. The
// frame is only the window (menus, toolbar, status bar, the windows over the
// document and the modal windows' flags); the parts its commands run (the
// notes, the queries, the history window, My System's report, the login and
// the tray) are the console's (console.h), and the frame reaches them
// through this alone.
#pragma once

#include <functional>

namespace ostrel {

class FrameOwner {
 public:
  // The handler of a command that a part of the console runs, as it can run
  // now; none when it cannot, or the command is the frame's own.
  virtual std::function<void()> PartCommand(unsigned id) = 0;
  // Runs `then` once the administrator is logged in (at once while logged
  // in, after a login that succeeds otherwise; never after one that fails).
  virtual void EnsureLogin(std::function<void()> then) = 0;
  // Close and "Exit to Tray": the window goes to the tray, or is minimised.
  virtual void PutAway() = 0;
  // Quit saves what the user changed before it asks.
  virtual void SaveAll() = 0;
  // Quit, answered yes: the console ends.
  virtual void Leave() = 0;

 protected:
  ~FrameOwner() = default;
};

}  // namespace ostrel
