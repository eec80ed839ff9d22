// CContactAboutDlg: the About box. It shows the product's name and version
// and the maker's contact lines; the e-mail line, blue under a hand cursor,
// opens the user's mail client with a message to the maker and closes the
// box, telling the user when no mail client could be started.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

#include "console/core/makercontact.h"

class QLabel;

namespace ostrel {

inline constexpr char kMailClientFailed[] = "Failed to load your default mail client!";

class CContactAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CContactAboutDlg(const MakerContact& contact = LoadMakerContact(), QWidget* parent = nullptr);

  // How the mail client is started and a failure shown; tests put their own.
  std::function<bool(const QUrl&)> m_openUrl;
  std::function<void(const char* message)> m_showError;

  QLabel* EmailLine() const { return email_; }
  // What a click on the e-mail line does.
  void SendMail();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MakerContact contact_;
  QLabel* email_ = nullptr;
};

}  // namespace ostrel
