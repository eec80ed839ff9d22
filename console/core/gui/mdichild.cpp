// What every window over the document looks like and passes to its active pane.
#include "console/core/gui/mdichild.h"

#include "console/core/gui/artworkimage.h"

namespace ostrel {

CMDIChildWnd::CMDIChildWnd(const QString& title, QWidget* parent) : QMdiSubWindow(parent) {
  // No system menu and no close box; the title is the window's own.
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  setWindowTitle(title);
  setWindowIcon(ArtworkIcon(Artwork::AppIcon));
}

void CMDIChildWnd::OnViewRefresh() {
  if (CView* view = ActiveView()) view->OnViewRefresh();
}

void CMDIChildWnd::OnViewExport() {
  if (CView* view = ActiveView()) view->OnViewExport();
}

}  // namespace ostrel
