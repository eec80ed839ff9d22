// CLicenceFrm: the licence window inside the main frame, holding the
// licence view. Like the network window it has no close box: it stays once
// opened, and "&View/&Licence" brings it back to the front.
#pragma once

#include "console/core/gui/mdichild.h"

namespace ostrel {

class COstrelDoc;
class FrameCommands;
class CLicenceView;

class CLicenceFrm : public CMDIChildWnd {
  Q_OBJECT

 public:
  CLicenceFrm(FrameCommands& frame, COstrelDoc& doc, QWidget* parent = nullptr);

  CLicenceView* View() const { return view_; }
  CView* ActiveView() const override;

 private:
  CLicenceView* view_ = nullptr;
};

}  // namespace ostrel
