// What every window over the document passes to its active pane.
#include "console/core/gui/mdichild.h"

namespace ostrel {

void CMDIChildWnd::OnViewRefresh() {
  if (CView* view = ActiveView()) view->OnViewRefresh();
}

void CMDIChildWnd::OnViewExport() {
  if (CView* view = ActiveView()) view->OnViewExport();
}

}  // namespace ostrel
