// What every window over the document looks like and passes to its active pane.
#include "console/core/gui/mdichild.h"

#include <QCloseEvent>

#include "console/core/controls/gui/artworkimage.h"

namespace ostrel {

CMDIChildWnd::CMDIChildWnd(const QString& title, QWidget* parent) : QMdiSubWindow(parent) {
  // No system menu, so no caption buttons: a minimise or maximise button
  // would bring the system menu back, and with it a close box in the menu
  // bar while the window is maximized. The title is the window's own.
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(title);
  setWindowIcon(ArtworkIcon(Artwork::AppIcon));
}

// These windows live as long as the main frame; nothing closes them.
void CMDIChildWnd::closeEvent(QCloseEvent* event) { event->ignore(); }

void CMDIChildWnd::OnViewRefresh() {
  if (CView* view = ActiveView()) view->OnViewRefresh();
}

void CMDIChildWnd::OnViewExport() {
  if (CView* view = ActiveView()) view->OnViewExport();
}

}  // namespace ostrel
