// The network window's frame and its splitter.
#include "console/network/gui/childframe.h"

#include <QAction>
#include <QEvent>
#include <QSplitter>

#include "console/network/gui/leftview.h"
#include "console/network/gui/ostrelview.h"

namespace ostrel {

// The tree goes first and the system-information view second, so their splitter indexes 0 and 1
// match the values of active_.
CChildFrame::CChildFrame(FrameCommands& frame, COstrelDoc& doc, QWidget* parent)
    : CMDIChildWnd(QStringLiteral("Ostrel - My Network"), parent) {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  tree_ = new CLeftView(frame, doc, splitter_);
  info_ = new COstrelView(frame, doc, splitter_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(info_);
  // Only the right pane takes added width; the tree keeps its width until the user drags the
  // handle.
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({190, 600});
  splitter_->setChildrenCollapsible(false);
  setWidget(splitter_);
  // Watching each pane and every child it has at this point lets eventFilter learn which pane got
  // the focus, however deep inside it.
  for (QWidget* pane : {static_cast<QWidget*>(tree_), static_cast<QWidget*>(info_)}) {
    pane->installEventFilter(this);
    for (QWidget* child : pane->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  auto* next = new QAction(this);
  next->setShortcut(QKeySequence(Qt::Key_F6));
  // These shortcuts fire only while the focus is inside this frame.
  next->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(next, &QAction::triggered, this, [this] { NextPane(1); });
  auto* previous = new QAction(this);
  previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  previous->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(previous, &QAction::triggered, this, [this] { NextPane(-1); });
  addAction(next);
  addAction(previous);
}

QWidget* CChildFrame::ActivePane() const {
  return active_ == 0 ? static_cast<QWidget*>(tree_) : static_cast<QWidget*>(info_);
}

CView* CChildFrame::ActiveView() const {
  return active_ == 0 ? static_cast<CView*>(tree_) : static_cast<CView*>(info_);
}

void CChildFrame::NextPane(int step) {
  // Adding 2 keeps the sum non-negative before the modulo: from the tree (0) with step -1, (0 - 1
  // + 2) % 2 = 1, the view.
  active_ = (active_ + step + 2) % 2;
  ActivePane()->setFocus(Qt::ShortcutFocusReason);
}

bool CChildFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    // Walking up the parents maps a focused child to the pane that holds it.
    for (QObject* o = watched; o; o = o->parent()) {
      if (o == tree_) active_ = 0;
      if (o == info_) active_ = 1;
    }
  }
  // The event is passed on, so the focus still reaches its target.
  return QMdiSubWindow::eventFilter(watched, event);
}

}  // namespace ostrel
