// What the server core asks of its front end: the tray icon and tip, message
// boxes, and the main thread's 20-second heartbeat. The tray front end and the
// headless one both implement it; the core never sees which one runs.
#pragma once

#include <string_view>

namespace ostrel::server {

enum class TrayIcon { StartingUp = 106, Ready = 101 };

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual void setTray(TrayIcon icon, std::string_view tip) = 0;
  virtual void removeTray() = 0;
  // Shows the text to the operator and returns when it has been seen (a
  // headless server writes it to standard error).
  virtual void showMessage(std::string_view text) = 0;
  // Starts calling TimerHandle every 20 s on the front end's own thread.
  virtual void armHeartbeat() = 0;
};

// The front end in use; a headless one until another is set.
FrontEnd& Front();
void SetFrontEnd(FrontEnd* frontEnd);

// A message box captioned "OstrelServer".
void ShowServerMessage(std::string_view text);

// The headless front end: messages to standard error, heartbeat driven by the
// caller's loop through HeartbeatDue.
class HeadlessFrontEnd : public FrontEnd {
 public:
  void setTray(TrayIcon, std::string_view) override {}
  void removeTray() override {}
  void showMessage(std::string_view text) override;
  void armHeartbeat() override;
  bool heartbeatArmed() const;
};

}  // namespace ostrel::server
