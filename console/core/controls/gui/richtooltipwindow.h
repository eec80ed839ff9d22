// CRichToolTip: the console's own tooltip window. An owner registers tools
// (a window, a rectangle in it, an id, and the content to show); the tip
// follows the owner's mouse and key events through an event filter, shows
// after the rest delay, sizes itself to the narrowest box that keeps the
// content's line count, and paints a rounded frame with a soft shadow. The
// content is built only from plain text with character and paragraph
// formats, never from markup, so text from anywhere shows as it is.
#pragma once

#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <array>
#include <map>
#include <optional>

#include "console/core/controls/richtooltip.h"

namespace ostrel {

class CRichToolTip : public QWidget, private ToolTipHost {
  Q_OBJECT

 public:
  CRichToolTip();
  ~CRichToolTip() override;

  // Ties the tip to its owner and starts following the owner's events.
  // False without an owner.
  bool Create(QWidget* owner, unsigned style);

  int SetMaxTipWidth(int width);  // returns the previous width
  void SetTipBkColor(ColorRef color) { m_crBack = color; }
  void SetBorderColor(ColorRef color) { m_crBorder = color; }
  // Tips show only while active; deactivating leaves a shown tip as it is.
  void Activate(bool on) { logic_.Activate(on); }

  // A tool over a rectangle of a window (in the window's coordinates). The
  // window gets mouse tracking so that rests over it are seen.
  bool AddTool(QWidget* window, const ToolTipTool& content, const QRect& rect, unsigned id);
  void DelTool(QWidget* window, unsigned id);
  void SetToolRect(QWidget* window, unsigned id, const QRect& rect);

  // One event of the owner or of a window inside it (the event filter
  // passes them all).
  void RelayEvent(QWidget* receiver, QEvent* event);

  TipMargins m_rcMargin;
  int m_nMaxTipWidth = 100;
  ColorRef m_crBack = 0xDFFFFF;
  ColorRef m_crBorder = 0;
  int m_nBorderWidth = 1;
  int m_nCornerWidth = 16;
  int m_nCornerHeight = 16;

  // The timing (rest delay, auto-pop) and the registered tools.
  ToolTipLogic& Logic() { return logic_; }
  // The content as laid out for the shown tip.
  const QTextDocument& Document() const { return document_; }
  QRect ContentRect() const { return contentRect_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // ToolTipHost
  void StartTimer(int timer, int ms) override;
  void KillTimer(int timer) override;
  bool ShowTip(int tool) override;
  void HideTip() override;

  int ToolUnderCursor(QPoint global) const;
  bool ForegroundHolds(const QWidget* window) const;
  QWidget* WindowOf(ToolWindow key) const;
  void Fill(const ToolTipTool& tool);
  std::optional<Size> LayOutContent(int desktopWidth);
  void PaintFrame(QPainter& p) const;

  QPointer<QWidget> owner_;
  unsigned style_ = 0;
  ToolTipLogic logic_{*this};
  std::map<ToolWindow, QPointer<QWidget>> windows_;
  QTextDocument document_;
  std::array<QTimer, 4> timers_;
  QRect contentRect_;
};

}  // namespace ostrel
