// The tray's three dialogs as thin Qt widgets: the About box, "Configure
// Admin Password...." and "Configure Alert...". What OK does is decided in
// server/dialogs.h; these only move texts between the widgets and it.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>

#include "server/dialogs.h"
#include "server/tray/traymodule.h"

namespace ostrel::server {

// Shows one message box for a dialog (the tray counts it while it is up).
using ShowBox = std::function<void(const Box&)>;

class AboutDialog : public QDialog {
 public:
  AboutDialog();
};

class PasswordDialog : public QDialog {
 public:
  PasswordDialog(ShowBox showBox, TrayHost& host);
  // Empties the three edits for the next opening.
  void reset();
  QLineEdit* current() { return current_; }
  QLineEdit* newPassword() { return new_; }
  QLineEdit* confirm() { return confirm_; }
  void ok();

 private:
  ShowBox showBox_;
  TrayHost& host_;
  QLineEdit* current_;
  QLineEdit* new_;
  QLineEdit* confirm_;
};

class AlertDialog : public QDialog {
 public:
  AlertDialog(ShowBox showBox, TrayHost& host);
  // Fills the controls from "alerts"; false (after its box) when it cannot.
  bool load();
  QLineEdit* noteRecipients() { return notes_; }
  QLineEdit* smtpServer() { return smtp_; }
  void ok();

 private:
  ShowBox showBox_;
  TrayHost& host_;
  QLineEdit* notes_;
  QLineEdit* mail_;
  QLineEdit* display_;
  QLineEdit* smtp_;
  QRadioButton* mapi_;
  QRadioButton* smtpRadio_;
};

}  // namespace ostrel::server
