// CBusyDlg: the one busy window of the console, shown while a long
// operation runs on the user-interface thread. Nested operations share it:
// the first Show makes it, the Hide that balances every Show destroys it.
// It stays on top, its bar runs round in 100 ms steps, and Enter and Escape
// do nothing to it.
#pragma once

#include <QPointer>

#include "console/core/busy.h"

class QDialog;
class QWidget;

namespace ostrel {

class CBusyDlg {
 public:
  // The global instance.
  static CBusyDlg& Instance();
  ~CBusyDlg();

  // The window it is shown over (the main frame); none centres it on the screen.
  void SetMainWindow(QWidget* main) { main_ = main; }
  void Show();
  void Hide();

  QDialog* Window() const { return window_.data(); }
  int Count() const { return count_.Count(); }

 private:
  BusyCount count_;
  QPointer<QWidget> main_;
  QPointer<QDialog> window_;
};

}  // namespace ostrel
