// Which of the tray's dialogs are open and how many of its boxes are up,
// apart from any widget: what a click on the tray icon does follows from it.
#pragma once

#include <optional>

namespace ostrel::server {

// Which dialogs are open and how many boxes are up; all on the front end's
// thread. Every dialog is open at most once.
class TrayState {
 public:
  enum Dialog { Alerts, Password, About, kDialogCount };

  bool isOpen(Dialog d) const { return open_[d]; }
  // False when the dialog is already open: bring it to the front instead.
  bool beginDialog(Dialog d);
  void endDialog(Dialog d);
  void beginBox() { ++boxes_; }
  void endBox();
  // The menu opens only while no dialog or box is up.
  bool menuAllowed() const { return boxes_ == 0 && openCount() == 0; }
  // Which open dialog a left click brings to the front.
  std::optional<Dialog> frontOnLeftClick() const;
  // Which one a right click brings to the front while the menu may not open.
  std::optional<Dialog> frontOnRightClick() const;

 private:
  int openCount() const;
  bool open_[kDialogCount] = {};
  int boxes_ = 0;
};

}  // namespace ostrel::server
