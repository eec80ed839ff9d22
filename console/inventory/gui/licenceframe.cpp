// The licence window's frame.
#include "console/inventory/gui/licenceframe.h"

#include "console/inventory/gui/licenceview.h"

namespace ostrel {

CLicenceFrm::CLicenceFrm(CMainFrame& frame, QWidget* parent) : CMDIChildWnd(parent) {
  // No system menu and no close box; the title is the window's own.
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  setWindowTitle(QStringLiteral("Ostrel - Software Licences"));
  view_ = new CLicenceView(frame, this);
  setWidget(view_);
}

CView* CLicenceFrm::ActiveView() const { return view_; }

}  // namespace ostrel
