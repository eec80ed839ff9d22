// CLoginDlg: "Login", where the administrator types the password before the
// licence window opens. At most 8 characters can be typed; the text is
// taken once, as the wire's Windows-1252 bytes, and wiped from the edit.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

namespace ostrel {

inline constexpr int kPasswordMaxLength = 8;
inline constexpr char kLoginPrompt[] = "Please enter the administrator password to open the licence window.";

class CLoginDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CLoginDlg(QWidget* parent = nullptr);
  ~CLoginDlg() override;

  // The typed password as wire text, and the edit emptied; none when a
  // character has no Windows-1252 form.
  std::optional<std::string> TakePassword();
  QLineEdit* PasswordEdit() const { return edit_; }

 private:
  QLineEdit* edit_ = nullptr;
};

}  // namespace ostrel
