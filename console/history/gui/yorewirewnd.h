// CYorewireWnd: the history window. A small pop-up drawn from the bitmap
// "NewsPaper.bmp" and cut to its shape (every pixel of pure blue is left
// out), with the item's title in the header and its date line, text and
// link in the body. It stays on top, is dragged with the mouse wherever it
// is not text, offers "Next" and "Close" on a right click, and explains
// itself in a rich tooltip. Texts are set as plain text only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "console/core/controls/gui/richtooltipwindow.h"

class QTextEdit;

namespace ostrel {

// The bitmap's key colour: pure blue is outside the window.
inline constexpr ColorRef kYorewireKeyColor = 0xFF0000;

class CYorewireWnd : public QWidget {
  Q_OBJECT

 public:
  explicit CYorewireWnd(QWidget* owner);
  ~CYorewireWnd() override;

  // Loads the bitmap and builds the window at the point with the size; the
  // bitmap's own size wins when it loads. A missing bitmap leaves a plain
  // rectangular window.
  bool Create(const QString& bitmapPath, int x, int y, int width, int height);
  // On top at the point, with the bitmap's size, shown.
  void ShowAt(QPoint at);

  void SetHeader(const QString& text);
  void SetBody(const QString& text);
  // Appends the link to the body after an empty line, drawn as a link.
  void SetLink(const QString& text);
  // Where the menu's commands go (posted, so the receiver may destroy the
  // window); and where a double-clicked link goes.
  void SetNotifyTarget(std::function<void(unsigned command)> notify) { notify_ = std::move(notify); }
  void SetLinkTarget(std::function<void(const QString& link)> open) { openLink_ = std::move(open); }

  QTextEdit* HeaderEdit() const { return header_; }
  QTextEdit* BodyEdit() const { return body_; }
  const QImage& Bitmap() const { return bitmap_; }
  bool Dragging() const { return dragFrom_.has_value(); }
  // The menu's commands, as chosen from its right-click menu.
  void Command(unsigned id);
  // The right-click menu; returns the command chosen (0 for none).
  unsigned ShowMenu(QPoint at);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTextEdit* MakeEdit(const QRect& rect, int points, bool bold);
  void EndOnWholeLine();
  void CreateToolTip();
  void EndDrag();

  QImage bitmap_;
  QTextEdit* header_ = nullptr;
  QTextEdit* body_ = nullptr;
  std::optional<QPoint> dragFrom_;  // the cursor's screen position while dragging
  std::function<void(unsigned)> notify_;
  std::function<void(const QString&)> openLink_;
  CRichToolTip tip_;
};

// The tooltip's words about the window.
extern const char kYorewireNotice[];

}  // namespace ostrel
