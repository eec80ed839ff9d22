// CMDIChildWnd: a window of the main frame over the console's document (the
// network window, the licence window). Every such window has the product's
// icon and no system menu, caption buttons or close box (none in the menu
// bar either while it is maximized), cannot be closed, and F5 and the export go to its
// active pane, whatever kind of window it is.
#pragma once

#include <QMdiSubWindow>

#include "console/core/ostreldoc.h"

namespace ostrel {

class CMDIChildWnd : public QMdiSubWindow {
  Q_OBJECT

 public:
  // The window with its title.
  CMDIChildWnd(const QString& title, QWidget* parent);

  // The pane that has the focus, or had it last.
  virtual CView* ActiveView() const = 0;

  void OnViewRefresh();
  void OnViewExport();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace ostrel
