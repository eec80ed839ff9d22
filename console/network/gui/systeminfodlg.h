// CSystemInfoDlg: "System Information", the report of this machine as the
// local probe finds it when the dialog opens, in the same five pages as the
// network window's view (with the dialog's own layout, sysinfopages.h).
// It always opens on the General page, at its designed size or wider when
// that page's widest value needs it (within the screen), and grows with its
// window as the view's report pane does.
#pragma once

#include <QDialog>

#include "protocol/machinereport.h"

class QGroupBox;
class QPushButton;

namespace ostrel {

class FlexGridView;

class CSystemInfoDlg : public QDialog {
  Q_OBJECT

 public:
  // `report` is this machine's, collected for this opening; the product key
  // shows only to a logged-in administrator.
  CSystemInfoDlg(MachineReport report, bool revealProductKey, QWidget* parent = nullptr);

  // The tab grid's click: highlights the page and fills it.
  void ShowPage();

  FlexGridView* Tabs() const { return tabs_; }
  FlexGridView* Data() const { return data_; }
  QPushButton* OkButton() const { return ok_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Place();
  void FitFirstPage();

  MachineReport report_;
  bool reveal_;
  FlexGridView* tabs_ = nullptr;
  FlexGridView* data_ = nullptr;
  QGroupBox* frame_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace ostrel
