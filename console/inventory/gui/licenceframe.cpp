// The licence window's frame.
#include "console/inventory/gui/licenceframe.h"

#include "console/inventory/gui/licenceview.h"

namespace ostrel {

CLicenceFrm::CLicenceFrm(FrameCommands& frame, COstrelDoc& doc, QWidget* parent)
    : CMDIChildWnd(QStringLiteral("Ostrel - Software Licences"), parent) {
  // The view gets this frame as its parent and becomes the window's content; ActiveView hands out
  // the same pointer.
  view_ = new CLicenceView(frame, doc, this);
  setWidget(view_);
}

CView* CLicenceFrm::ActiveView() const { return view_; }

}  // namespace ostrel
