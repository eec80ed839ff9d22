// The rich tooltip's window.
#include "console/core/controls/gui/richtooltipwindow.h"

#include <QApplication>
#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <cmath>

#include "console/core/controls/gui/colors.h"
#include "console/core/controls/gui/qtconvert.h"

namespace ostrel {
namespace {

// There are 1440 twips to an inch, multiplied by the widget's logical horizontal DPI and rounded.
// For example, 720 twips at 96 dpi gives 48 px.
int TwipsToPixels(int twips, const QWidget* widget) {
  return static_cast<int>(std::lround(twips / 1440.0 * widget->logicalDpiX()));
}

QRect DesktopAt(QPoint global) {
  QScreen* screen = QGuiApplication::screenAt(global);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Uses the whole screen's geometry, not its available area. Falls back to the primary screen,
  // then to 1024 by 768 when there is no screen.
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// The content starts in the status bar's face, black, plain.
QTextCharFormat ResetFormat() {
  QTextCharFormat format;
  QFont font = QApplication::font("QStatusBar");
  format.setFontFamilies({font.family()});
  // pointSizeF is -1 when the status bar font was set in pixels. In that case 9 points is used.
  format.setFontPointSize(font.pointSizeF() > 0 ? font.pointSizeF() : 9);
  format.setForeground(Qt::black);
  format.setFontWeight(QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  return format;
}

void SetBullet(QTextCursor& cursor, bool on) {
  QTextBlock block = cursor.block();
  if (!on) {
    // Turning a bullet off takes the block out of its list and clears its indent.
    if (QTextList* list = block.textList()) list->remove(block);
    QTextBlockFormat plain = cursor.blockFormat();
    plain.setIndent(0);
    cursor.setBlockFormat(plain);
    return;
  }
  if (block.textList()) return;
  // Bulleted paragraphs in a row make one list.
  if (QTextList* previous = block.previous().textList()) {
    previous->add(block);
    return;
  }
  QTextListFormat list;
  list.setStyle(QTextListFormat::ListDisc);
  list.setIndent(1);
  cursor.createList(list);
}

}  // namespace

CRichToolTip::CRichToolTip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  // The tip never takes focus or activates. The translucent background lets the rounded corners
  // and shadow show what lies beneath.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  document_.setDocumentMargin(0);
  document_.setUndoRedoEnabled(false);
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    timers_[i].setSingleShot(true);
    connect(&timers_[i], &QTimer::timeout, this,
            [this, i] { logic_.OnTimer(static_cast<int>(i), ToolUnderCursor(QCursor::pos())); });
  }
}

CRichToolTip::~CRichToolTip() {
  // The filter was installed on the application. It is removed only while an application object
  // still exists.
  if (qApp) qApp->removeEventFilter(this);
}

bool CRichToolTip::Create(QWidget* owner, unsigned style) {
  if (!owner) return false;
  owner_ = owner;
  style_ = style;
  logic_.m_dwStyle = style;
  // An application-wide filter sees the events of every widget. eventFilter passes on only those
  // of the owner and its descendants.
  qApp->installEventFilter(this);
  resize(2, 2);
  return true;
}

int CRichToolTip::SetMaxTipWidth(int width) {
  int previous = m_nMaxTipWidth;
  m_nMaxTipWidth = width;
  return previous;
}

// ---- Tools -------------------------------------------------------------------------------

namespace {

Rect InOwner(const QWidget* owner, const QWidget* window, const QRect& rect) {
  // Maps a rectangle from the tool window's coordinates through the screen into the owner's,
  // keeping its size. The logic keeps every tool rectangle in owner coordinates, so one ToolAt
  // test covers all windows.
  return FromQRect(QRect(owner->mapFromGlobal(window->mapToGlobal(rect.topLeft())), rect.size()));
}

}  // namespace

bool CRichToolTip::AddTool(QWidget* window, const ToolTipTool& content, const QRect& rect, unsigned id) {
  if (!window || !owner_) return false;
  // Mouse tracking makes the tool window send moves with no button held, which the hover delay
  // needs.
  window->setMouseTracking(true);
  windows_[window] = window;
  logic_.AddTool(window, InOwner(owner_, window, rect), id, content.m_items);
  return true;
}

void CRichToolTip::DelTool(QWidget* window, unsigned id) { logic_.DelTool(window, id); }

void CRichToolTip::SetToolRect(QWidget* window, unsigned id, const QRect& rect) {
  if (window && owner_) logic_.SetToolRect(window, id, InOwner(owner_, window, rect));
}

QWidget* CRichToolTip::WindowOf(ToolWindow key) const {
  auto it = windows_.find(key);
  return it == windows_.end() ? nullptr : it->second.data();
}

int CRichToolTip::ToolUnderCursor(QPoint global) const {
  if (!owner_) return -1;
  // Hidden tool windows, and keys with no window, never count as under the cursor.
  return logic_.ToolAt(FromQPoint(owner_->mapFromGlobal(global)), [this](ToolWindow key) {
    QWidget* window = WindowOf(key);
    return window && window->isVisible();
  });
}

// ---- Events --------------------------------------------------------------------------------

bool CRichToolTip::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget && owner_ && (widget == owner_ || owner_->isAncestorOf(widget))) RelayEvent(widget, event);
  // Returns false, so every event still reaches its widget; the tip only watches.
  return false;
}

void CRichToolTip::RelayEvent(QWidget*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
      logic_.MouseMove(ToolUnderCursor(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()));
      break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Only a left press reports the tool under the cursor. Other buttons, double clicks and keys
      // all go to OtherClickOrKey.
      if (mouse->button() == Qt::LeftButton) logic_.LButtonDown(ToolUnderCursor(mouse->globalPosition().toPoint()));
      else logic_.OtherClickOrKey();
      break;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      logic_.OtherClickOrKey();
      break;
    default:
      break;
  }
}

// ---- Timers, showing and hiding ------------------------------------------------------------

void CRichToolTip::StartTimer(int timer, int ms) { timers_[static_cast<std::size_t>(timer)].start(ms); }

void CRichToolTip::KillTimer(int timer) { timers_[static_cast<std::size_t>(timer)].stop(); }

bool CRichToolTip::ForegroundHolds(const QWidget* window) const {
  QWidget* active = QApplication::activeWindow();
  // Returns true only when the active window is the owner's or the tool window's top-level window.
  // Returns false when no window is active.
  return active && (active == owner_->window() || active == window->window());
}

bool CRichToolTip::ShowTip(int tool) {
  const ToolTipTool& record = logic_.Tools()[static_cast<std::size_t>(tool)];
  QWidget* window = WindowOf(record.m_pWnd);
  // Nothing is shown for a missing or hidden tool window, or while another application is active.
  if (!owner_ || !window || !window->isVisible() || !ForegroundHolds(window)) return false;
  QPoint cursor = QCursor::pos();
  QRect desktop = DesktopAt(cursor);
  Fill(record);
  // If SearchTipWidth finds no size, the width and height are 0.
  Size layout = LayOutContent(desktop.width()).value_or(Size{});
  TipBox box = TipBoxFor(layout, m_rcMargin, m_nBorderWidth, style_, m_nCornerWidth, m_nCornerHeight);
  contentRect_ = ToQRect(box.content);
  // The width search sets the text width for every width it tries. So the chosen width is set
  // again before painting.
  document_.setTextWidth(layout.width);
  resize(ToQSize(box.window));
  move(ToQPoint(TipPosition(FromQPoint(cursor), box.window, FromQRect(desktop))));
  // Without a compositor the window's shape keeps the corners and the
  // shadow's edge see-through.
  QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
  // The frame is painted onto a transparent image. Its alpha mask keeps only the painted pixels as
  // the window's shape.
  shape.fill(Qt::transparent);
  QPainter painter(&shape);
  PaintFrame(painter);
  painter.end();
  setMask(QBitmap::fromImage(shape.createAlphaMask()));
  show();
  raise();
  update();
  return true;
}

void CRichToolTip::HideTip() {
  hide();
  // Hidden, the tip goes back to the 2 by 2 size that Create gave it.
  resize(2, 2);
}

// ---- Content -------------------------------------------------------------------------------

void CRichToolTip::Fill(const ToolTipTool& tool) {
  // Items are applied in order. Bold, face and size change format only for later Text items. A
  // bullet applies to the paragraph at the end of the document.
  document_.clear();
  document_.setIndentWidth(TwipsToPixels(kBulletIndentTwips + kBulletOffsetTwips, this));
  QTextCursor cursor(&document_);
  QTextCharFormat format = ResetFormat();
  cursor.setCharFormat(format);
  for (const ToolTipItem& item : tool.m_items) {
    cursor.movePosition(QTextCursor::End);
    switch (item.type) {
      case ToolTipItem::Text: {
        QString text = FromUtf8(item.text);
        text.remove(QLatin1Char('\r'));  // "\r\n" ends a paragraph as "\n" does
        cursor.insertText(text, format);
        break;
      }
      case ToolTipItem::Bold: format.setFontWeight(item.value ? QFont::Bold : QFont::Normal); break;
      case ToolTipItem::FaceName:
        format.setFontFamilies({FromUtf8(item.text)});
        break;
      case ToolTipItem::FontSize:
        // A size of zero or less is ignored, keeping the size in force.
        if (item.value > 0) format.setFontPointSize(item.value);
        break;
      case ToolTipItem::Bullet: SetBullet(cursor, item.value != 0); break;
    }
  }
}

std::optional<Size> CRichToolTip::LayOutContent(int desktopWidth) {
  // Each trial width sets the document's text width and reads back its height, rounded up.
  // SearchTipWidth picks the size from these measures.
  auto measure = [this](int width) {
    document_.setTextWidth(width);
    return TipMeasure{width, static_cast<int>(std::ceil(document_.size().height()))};
  };
  return SearchTipWidth(desktopWidth, m_nMaxTipWidth, measure);
}

// ---- Painting ------------------------------------------------------------------------------

void CRichToolTip::PaintFrame(QPainter& p) const {
  Rect frame = TipFrameRect(FromQSize(size()), style_);
  bool rounded = (style_ & kTipRounded) != 0;
  if (style_ & kTipShadow) {
    for (const ShadowLayer& layer : ShadowLayers(frame, m_nCornerWidth, m_nCornerHeight)) {
      QColor color = ToQColor(layer.color);
      p.setPen(QPen(color, 1));
      p.drawLine(ToQPoint(layer.bottom.from), ToQPoint(layer.bottom.to));
      p.drawLine(ToQPoint(layer.right.from), ToQPoint(layer.right.to));
      p.setPen(QPen(color, layer.arcPenWidth));
      // QPainter's drawArc takes angles in sixteenths of a degree, hence the factor of 16.
      p.drawArc(ToQRect(layer.arcBox), static_cast<int>(layer.startDegrees * 16), static_cast<int>(layer.spanDegrees * 16));
    }
  }
  // The border lies inside the frame rectangle.
  qreal half = m_nBorderWidth / 2.0;
  // A pen is centred on its path. Insetting by half the border width keeps the whole stroke inside
  // the frame; for example, width 2 gives an inset of 1.
  QRectF inside = QRectF(ToQRect(frame)).adjusted(half, half, -half, -half);
  p.setPen(m_nBorderWidth > 0 ? QPen(ToQColor(m_crBorder), m_nBorderWidth) : QPen(Qt::NoPen));
  p.setBrush(ToQColor(m_crBack));
  if (rounded) p.drawRoundedRect(inside, m_nCornerWidth / 2.0, m_nCornerHeight / 2.0);
  else p.drawRect(inside);
}

void CRichToolTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  PaintFrame(p);
  // Content is drawn at contentRect_, moved 1 px right and down.
  p.translate(contentRect_.topLeft() + QPoint(1, 1));
  document_.drawContents(&p);
}

}  // namespace ostrel
