// What the server core asks of its front end: the tray icon and tip, message
// boxes, and the main thread's 20-second heartbeat. The tray front end and the
// headless one both implement it; the core never sees which one runs.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::server {

enum class TrayIcon { StartingUp = 106, Ready = 101 };

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual void setTray(TrayIcon icon, std::string_view tip) = 0;
  virtual void removeTray() = 0;
  // Shows the text to the operator; the caller goes on at once, so that no
  // box ever holds up start-up or a service (a headless server writes it to
  // standard error).
  virtual void showMessage(std::string_view text) = 0;
  // The same, returning only once the operator has seen it: the last words
  // of a start-up that stops.
  virtual void showMessageAndWait(std::string_view text) = 0;
  // Starts calling TimerHandle every 20 s on the front end's own thread.
  virtual void armHeartbeat() = 0;
  // Why the server runs without a tray icon; empty with one.
  virtual std::string headlessReason() const = 0;
};

// The front end in use; a headless one until another is set.
FrontEnd& Front();
void SetFrontEnd(FrontEnd* frontEnd);

// A message box captioned "OstrelServer", shown without waiting for it.
void ShowServerMessage(std::string_view text);
// One the caller waits for, before the process ends.
void ShowServerMessageAndWait(std::string_view text);

// The headless front end: messages to standard error, heartbeat driven by the
// caller's loop through heartbeatArmed.
class HeadlessFrontEnd : public FrontEnd {
 public:
  void setTray(TrayIcon, std::string_view) override {}
  void removeTray() override {}
  void showMessage(std::string_view text) override;
  void showMessageAndWait(std::string_view text) override { showMessage(text); }
  void armHeartbeat() override;
  bool heartbeatArmed() const;
  std::string headlessReason() const override;
  // Said once in server.log when start-up has opened it.
  void setHeadlessReason(std::string why);
};

}  // namespace ostrel::server
