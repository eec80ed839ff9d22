// CChildFrame: the network window inside the main frame: a splitter with
// the tree (CLeftView) on the left and the system-information view
// (COstrelView) on the right. F6 and Shift+F6 move the focus to the next and
// previous pane; F5 and export go to the pane that has (or last had) it.
// The window has no close box: it lives as long as the main frame.
#pragma once

#include <QPointer>

#include "console/core/gui/framecommands.h"
#include "console/core/gui/mdichild.h"

class QSplitter;

namespace ostrel {

class CLeftView;
class COstrelView;

class CChildFrame : public CMDIChildWnd {
  Q_OBJECT

 public:
  CChildFrame(FrameCommands& frame, COstrelDoc& doc, QWidget* parent = nullptr);

  CLeftView* Tree() const { return tree_; }
  COstrelView* SystemInfo() const { return info_; }
  // The pane that has the focus, or had it last (the tree at first).
  CView* ActiveView() const override;
  QWidget* ActivePane() const;
  void NextPane(int step);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSplitter* splitter_ = nullptr;
  CLeftView* tree_ = nullptr;
  COstrelView* info_ = nullptr;
  int active_ = 0;
};

}  // namespace ostrel
