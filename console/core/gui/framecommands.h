// FrameCommands: the one small interface through which the console's
// windows ask the main frame for what only it can do (run a command, say
// whether one is enabled, show a request's box, make sure the administrator
// is logged in, export machines). The windows get what they show from the
// document (console/core/ostreldoc.h); the frame, in console/app above
// them, implements this.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/core/request.h"

class QWidget;

namespace ostrel {

class FrameCommands {
 public:
  // Runs a command as its menu item or button would; false when it cannot
  // run now.
  virtual bool PostCommand(unsigned id) = 0;
  virtual bool IsCommandEnabled(unsigned id) const = 0;
  // A request's box, with or without the information icon.
  virtual void ShowRequestMessage(const RequestMessage& message) = 0;
  // Runs `then` once the administrator is logged in (at once while logged
  // in, after a login that succeeds otherwise; never after one that fails).
  virtual void EnsureLogin(std::function<void()> then) = 0;
  // The export options for the machines (wire text), over the parent.
  virtual void ExportMachines(const std::vector<std::string>& names, QWidget* parent) = 0;

 protected:
  ~FrameCommands() = default;
};

}  // namespace ostrel
