// The history window.
#include "console/history/gui/yorewirewnd.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "console/core/controls/gui/colors.h"
#include "console/core/controls/gui/ownermenuwindow.h"
#include "console/core/gui/desktopstacking.h"
#include "console/history/bitmapregion.h"
#include "console/history/yorewireclient.h"

namespace ostrel {

// Tooltip body shown under a bold "Yorewire" line, over the whole window.
const char kYorewireNotice[] =
    "Welcome to Yorewire, the history service of Ostrel. Each day it brings you an event that happened on this "
    "day in years gone by, taken from the history database of your network. Drag the page to any place on your "
    "desktop: it opens there again next time. A right click on the page gives further options: Next shows "
    "another event of the day, Close puts the page away until you ask for it again from the tray menu. For more "
    "content, ask the administrator of your network.";

namespace {

// Where the texts lie on the bitmap (left, top, right, bottom).
constexpr QRect kHeaderRect(QPoint(8, 51), QPoint(151, 89));
// Corners are inclusive, so the body is 144 by 191 pixels (151-8+1, 290-100+1). The 191 is the
// room EndOnWholeLine fills with whole lines.
constexpr QRect kBodyRect(QPoint(8, 100), QPoint(151, 290));
constexpr ColorRef kEditBackground = 0xDFDBEB;
constexpr ColorRef kLinkColor = 0xFF0000;
constexpr char kFace[] = "Times New Roman";

// The tooltip's look.
constexpr unsigned kTipTool = 1;
constexpr int kTipMaxWidth = 300;
constexpr ColorRef kTipBorder = 0x5959AC;
constexpr ColorRef kTipBack = 0xDFDFEF;

// Builds the window's mask: every pixel not exactly kYorewireKeyColor is kept, as one-row runs
// added to the region.
QRegion ShapeOf(const QImage& bitmap) {
  QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
  auto pixel = [&image](int x, int y) {
    // This read is valid because Format_RGB32 stores one 32-bit QRgb per pixel; the conversion
    // above makes that hold for any loaded format.
    QRgb c = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
    return MakeColorRef(qRed(c), qGreen(c), qBlue(c));
  };
  QRegion region;
  for (const Rect& r : RegionFromBitmap(image.width(), image.height(), pixel, kYorewireKeyColor))
    region += QRect(r.left, r.top, r.Width(), r.Height());
  return region;
}

// The page's right-click menu, with the tray menu's look values set by hand. Next's white and
// Close's light grey become the menu colour, and rows are 16 high.
std::unique_ptr<OwnerMenuModel> MenuModel() {
  auto menu = std::make_unique<OwnerMenuModel>();
  menu->m_nGutterWidth = 14;
  menu->m_crSeparator = 0x808080;
  menu->m_crGrayText = 0xA8A8A8;
  menu->AppendItem(0, COwnerMenuItem(ID_YOREWIRE_NEXT, "Next", ImageRef{Artwork::MenuNext, {{0xFFFFFF, kSysMenu}}},
                                     16, 16, 16));
  menu->AppendItem(0, COwnerMenuItem(ID_YOREWIRE_CLOSE, "Close",
                                     ImageRef{Artwork::MenuClose, {{0xC0C0C0, kSysMenu}}}, 13, 13, 16));
  return menu;
}

}  // namespace

// Tool, frameless and on top: the window has no title bar or taskbar entry, and the shaped bitmap
// is its whole frame.
CYorewireWnd::CYorewireWnd(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  StandAsTool(*this);
  setCursor(Qt::ArrowCursor);
}

CYorewireWnd::~CYorewireWnd() = default;

// Must run before ShowAt and the text setters, which use header_, body_ and tip_. If the bitmap
// fails to load, the window keeps the given size, unshaped and blank, and true is still returned.
bool CYorewireWnd::Create(const QString& bitmapPath, int x, int y, int width, int height) {
  bitmap_ = QImage(bitmapPath);
  setGeometry(x, y, width, height);
  if (!bitmap_.isNull()) {
    resize(bitmap_.size());
    setMask(ShapeOf(bitmap_));
  }
  body_ = MakeEdit(kBodyRect, 11, false);
  header_ = MakeEdit(kHeaderRect, 13, true);
  // Called after the resize so the tip's tool covers the bitmap's full size.
  CreateToolTip();
  return true;
}

// The edit is a child of this window, so Qt deletes it with the window. This window filters its
// viewport's events, with mouse tracking on so MouseMove arrives with no button held.
QTextEdit* CYorewireWnd::MakeEdit(const QRect& rect, int points, bool bold) {
  auto* edit = new QTextEdit(this);
  edit->setGeometry(rect);
  edit->setReadOnly(true);
  edit->setAcceptRichText(false);
  edit->setFrameStyle(QFrame::NoFrame);
  // EndOnWholeLine measures lines from the document's top, this margin included.
  edit->document()->setDocumentMargin(1);
  // The text scrolls with the wheel and the keys; no bar covers the page.
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setLineWrapMode(QTextEdit::WidgetWidth);
  edit->setTextInteractionFlags(Qt::TextSelectableByMouse);
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  QFont font(kFace, points, bold ? QFont::Bold : QFont::Normal);
  font.setStyleHint(QFont::Serif);
  edit->setFont(font);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, ToQColor(kEditBackground));
  palette.setColor(QPalette::Text, Qt::black);
  edit->setPalette(palette);
  edit->viewport()->installEventFilter(this);
  edit->viewport()->setMouseTracking(true);
  edit->show();
  return edit;
}

void CYorewireWnd::CreateToolTip() {
  tip_.Create(this, kTipStandardStyle);
  // The tip is off while its tool is replaced; DelTool drops any earlier tool with the same id
  // before AddTool.
  tip_.Activate(false);
  tip_.DelTool(this, kTipTool);
  tip_.SetMaxTipWidth(kTipMaxWidth);
  tip_.SetBorderColor(kTipBorder);
  tip_.SetTipBkColor(kTipBack);
  ToolTipTool content;
  content.AddFaceName("Courier New");
  content.AddFontSize(9);
  content.AddBold(true);
  content.AddText("Yorewire\n");
  content.AddBold(false);
  content.AddFontSize(9);
  content.AddText(kYorewireNotice);
  tip_.AddTool(this, content, rect(), kTipTool);
  tip_.Activate(true);
}

void CYorewireWnd::ShowAt(QPoint at) {
  // Sized again and the tip's rectangle reset to rect() after it, so the tooltip covers the page
  // as shown.
  if (!bitmap_.isNull()) resize(bitmap_.size());
  move(at);
  tip_.SetToolRect(this, kTipTool, rect());
  show();
  raise();
  activateWindow();
}

void CYorewireWnd::SetHeader(const QString& text) { header_->setPlainText(text); }

// The format is reset first so the new text does not take on the link format left at the cursor by
// SetLink.
void CYorewireWnd::SetBody(const QString& text) {
  // Plain text in the edit's own format: nothing of an earlier link stays.
  body_->setCurrentCharFormat(QTextCharFormat());
  body_->setPlainText(text);
  // SetLink fits the lines again once the link is added.
  EndOnWholeLine();
}

// The body ends under the last line that shows whole within its place on
// the page: a line cut in half at the bottom edge would read as lost text.
// The rest is a turn of the wheel away, as before.
void CYorewireWnd::EndOnWholeLine() {
  // Block places are in the document's own coordinates, its margin
  // included, which are the edit's while it is not scrolled.
  QTextDocument* doc = body_->document();
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  const int room = kBodyRect.height();
  qreal end = room;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const qreal top = layout->blockBoundingRect(block).top();
    const QTextLayout* lines = block.layout();
    for (int i = 0; i < lines->lineCount(); ++i) {
      const QTextLine line = lines->lineAt(i);
      // Example: a block at top 1 with a line at y 180 and height 14 ends at 195, past the room of
      // 191, so end drops to 181. The edit is then 181 high, and that line is a scroll away. When
      // every line fits, end stays 191.
      if (top + line.y() + line.height() <= room) continue;
      end = std::min(end, top + line.y());
    }
  }
  // Rounding down keeps any fraction from letting a sliver of a cut line show.
  body_->resize(kBodyRect.width(), static_cast<int>(std::floor(end)));
}

// An empty link leaves the body as SetBody left it. Otherwise the link goes after a blank line,
// and the newlines get an empty format so they take no earlier one.
void CYorewireWnd::SetLink(const QString& text) {
  if (text.isEmpty()) return;
  QTextCursor cursor(body_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText("\n\n", QTextCharFormat());
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(text);
  link.setFontUnderline(true);
  link.setForeground(ToQColor(kLinkColor));
  cursor.insertText(text, link);
  // Back to the top, since EndOnWholeLine needs an unscrolled edit and the reader starts at the
  // first line.
  body_->moveCursor(QTextCursor::Start);
  body_->verticalScrollBar()->setValue(0);
  EndOnWholeLine();
}

// Only the bitmap is drawn; the mask has already cut away the key-colour pixels.
void CYorewireWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!bitmap_.isNull()) p.drawImage(0, 0, bitmap_);
}

// ---- the mouse -----------------------------------------------------------------------

void CYorewireWnd::mousePressEvent(QMouseEvent* event) {
  // Screen coordinates are used, because the window moves under the mouse during a drag.
  if (event->button() == Qt::LeftButton) dragFrom_ = event->globalPosition().toPoint();
}

void CYorewireWnd::mouseMoveEvent(QMouseEvent* event) {
  if (dragFrom_) {
    QPoint now = event->globalPosition().toPoint();
    // Moves by the change since the last event, then makes this point the new base so no step is
    // counted twice.
    move(pos() + (now - *dragFrom_));
    dragFrom_ = now;
  }
  // Puts back the arrow after a viewport has shown a hand or an I-beam.
  setCursor(Qt::ArrowCursor);
}

void CYorewireWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragFrom_) {
    move(pos() + (event->globalPosition().toPoint() - *dragFrom_));
    EndDrag();
  } else if (event->button() == Qt::RightButton) {
    // The drag ends before the menu opens, so the menu's mouse events cannot move the page.
    EndDrag();
    ShowMenu(event->globalPosition().toPoint());
  }
}

void CYorewireWnd::changeEvent(QEvent* event) {
  // Losing activation ends the drag, so a release missed elsewhere does not leave the page
  // following the mouse.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) EndDrag();
  QWidget::changeEvent(event);
}

void CYorewireWnd::EndDrag() { dragFrom_.reset(); }

// Returns the chosen command, or 0 when the menu is dismissed; only a nonzero one is passed to
// Command.
unsigned CYorewireWnd::ShowMenu(QPoint at) {
  COwnerMenu menu(MenuModel(), this);
  unsigned id = menu.TrackPopupMenu(at);
  if (id) Command(id);
  return id;
}

void CYorewireWnd::Command(unsigned id) {
  // With no notify target set, commands are dropped. The lambda holds its own copy of the target.
  if (!notify_) return;
  // Posted, as a menu's command is: the receiver may close this window.
  QMetaObject::invokeMethod(this, [notify = notify_, id] { notify(id); }, Qt::QueuedConnection);
}

// The edits' mouse: a hand over links, a double click opens one, and the
// right button gives the window's menu there too.
bool CYorewireWnd::eventFilter(QObject* watched, QEvent* event) {
  // Works out which edit's viewport sent the event; anything else goes to the base class
  // unhandled.
  auto* viewport = qobject_cast<QWidget*>(watched);
  QTextEdit* edit = nullptr;
  for (QTextEdit* e : {body_, header_})
    if (e && viewport == e->viewport()) edit = e;
  if (!edit) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // position() is in viewport coordinates, which is what anchorAt takes, since the event
      // arrives at the viewport.
      bool overLink = !edit->anchorAt(mouse->position().toPoint()).isEmpty();
      viewport->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
      break;
    }
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      QString link = edit->anchorAt(mouse->position().toPoint());
      if (!link.isEmpty()) {
        if (openLink_) openLink_(link);
        // Consumed so the edit does not also select the word under the link.
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) {
        ShowMenu(mouse->globalPosition().toPoint());
        // Consumed so the edit does nothing further with the right release; the window's menu
        // shows over the text as well.
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ostrel
