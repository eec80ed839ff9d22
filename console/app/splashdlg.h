// CSplashDlg: the product picture shown for a moment at start-up, frameless
// and above the other windows. It takes no clicks; the caller closes it
// (two seconds after start).
#pragma once

#include <QDialog>

namespace ostrel {

class CSplashDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CSplashDlg(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace ostrel
