// The owner-drawn menu's window and its plain twin.
#include "console/core/controls/gui/ownermenuwindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/colors.h"
#include "console/core/controls/gui/edge.h"
#include "console/core/controls/gui/qtconvert.h"

namespace ostrel {
namespace {

// How long the mouse rests on a submenu's item before the submenu opens.
constexpr int kSubmenuDelayMs = 250;
// Text is drawn on one line, "&" underlining the next letter.
constexpr int kTextFlags = Qt::TextShowMnemonic | Qt::TextSingleLine | Qt::TextExpandTabs;

// Returns the usable area of the screen that holds the point. If no screen holds it, the primary
// screen is used. If there is no screen at all, a square 1 << 15 pixels on a side is used, so menu
// placement always has a rectangle to fit into.
Rect ScreenRectAt(QPoint at) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? FromQRect(screen->availableGeometry()) : Rect{0, 0, 1 << 15, 1 << 15};
}

// The banner's face: bold, its cell no higher than the banner font's height.
QFont BannerFont() {
  // Starts at kBannerFontHeight pixels and steps down one pixel at a time until the font's line
  // height fits that height. For example, if a 12-pixel font measures 14 high, it tries 11, then
  // 10, and so on. The loop stops at 7 pixels, so a font that never fits is left at 7.
  QFont font(QString::fromLatin1(kBannerFontFace));
  font.setBold(true);
  for (int pixels = kBannerFontHeight; pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= kBannerFontHeight) break;
  }
  return font;
}

// Draws a two-stroke tick around the area's centre. It runs from 4 px left down 3 px, then up to 4
// px right and 3 px above centre. save and restore keep the antialiasing and pen from leaking into
// the text drawn next.
void DrawCheckMark(QPainter& p, const QRect& area, const QColor& color) {
  QPointF c = QRectF(area).center();
  QPainterPath tick;
  tick.moveTo(c.x() - 4, c.y());
  tick.lineTo(c.x() - 1, c.y() + 3);
  tick.lineTo(c.x() + 4, c.y() - 3);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, 2));
  p.drawPath(tick);
  p.restore();
}

// Draws a filled right-pointing triangle, 4 px wide and 8 px tall, centred in the area. It is
// drawn in the item's text colour.
void DrawArrow(QPainter& p, const QRect& area, const QColor& color) {
  QPointF c = QRectF(area).center();
  const QPointF points[] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(points, 3);
  p.restore();
}

}  // namespace

// The root menu owns its model. model_ points into owned_, so the root and its submenus all read
// entries through the same pointer.
COwnerMenu::COwnerMenu(std::unique_ptr<OwnerMenuModel> model, QWidget* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), owned_(std::move(model)), model_(owned_.get()) {
  Init();
}

// A submenu borrows one entry's popup model from inside the root's model. It owns nothing, and
// parentMenu_ links it back to the menu it opened from.
COwnerMenu::COwnerMenu(const OwnerMenuModel& model, COwnerMenu* parentMenu)
    : QWidget(parentMenu, Qt::Popup | Qt::FramelessWindowHint), model_(&model), parentMenu_(parentMenu) {
  Init();
}

COwnerMenu::~COwnerMenu() = default;

// Mouse tracking lets hover select entries with no button held.
void COwnerMenu::Init() {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoMouseReplay);  // a click outside only closes the menu
  submenuTimer_.setSingleShot(true);
  submenuTimer_.setInterval(kSubmenuDelayMs);
  // The selection may have moved while the timer ran. So at timeout this checks again that the
  // selected entry is a popup before opening it.
  connect(&submenuTimer_, &QTimer::timeout, this, [this] {
    if (selected_ >= 0 && model_->Entries()[static_cast<std::size_t>(selected_)].popup) OpenSubmenuOf(selected_, false);
  });
  for (const OwnerMenuEntry& entry : model_->Entries()) {
    const COwnerMenuItem* item = entry.Item();
    // An image, or an empty QImage, is pushed for every entry. This keeps images_ index-aligned
    // with Entries() for PaintItem.
    images_.push_back(item && item->m_bImage ? LoadMappedImage(item->m_image) : QImage());
  }
  LayOut();
}

QFont COwnerMenu::FontOf(const OwnerMenuEntry& entry) const {
  QFont font = QApplication::font("QMenu");
  const COwnerMenuItem* item = entry.Item();
  // Bold is used only for a plain item (not a submenu) whose id equals a nonzero default item.
  // LayOut measures with this same font, so the measured widths match the painted text.
  if (item && !entry.popup && model_->DefaultItem() != 0 && item->m_nID == model_->DefaultItem()) font.setBold(true);
  return font;
}

void COwnerMenu::LayOut() {
  std::vector<int> widths;
  for (const OwnerMenuEntry& entry : model_->Entries()) {
    const COwnerMenuItem* item = entry.Item();
    // Titles and separators have no item and get width 0. The widths vector stays index-aligned
    // with the entries that LayOutMenu receives.
    widths.push_back(item ? QFontMetrics(FontOf(entry)).size(kTextFlags, FromUtf8(item->m_strText)).width() : 0);
  }
  layout_ = LayOutMenu(*model_, widths);
  setFixedSize(ToQSize(layout_.size));
}

QRect COwnerMenu::EntryRect(int index) const {
  // Any index outside the layout, including -1 for no selection, gives an empty QRect.
  if (index < 0 || static_cast<std::size_t>(index) >= layout_.rects.size()) return {};
  return ToQRect(layout_.rects[static_cast<std::size_t>(index)]);
}

// ---- Showing and closing -----------------------------------------------------------

void COwnerMenu::Popup(QPoint at, bool rightAlign) {
  // Per-showing state is reset here. result_ 0 means a dismissal reports 0. Disarming keeps the
  // release of the opening click from choosing. openedAt_ is the origin for the arming distance in
  // mouseMoveEvent.
  result_ = 0;
  armed_ = false;
  openedAt_ = QCursor::pos();
  selected_ = -1;
  move(ToQPoint(PlaceMenu(FromQPoint(at), layout_.size, ScreenRectAt(at), rightAlign)));
  show();
  setFocus(Qt::PopupFocusReason);
}

unsigned COwnerMenu::TrackPopupMenu(QPoint at, bool rightAlign) {
  QEventLoop loop;
  connect(this, &COwnerMenu::closed, &loop, &QEventLoop::quit);
  Popup(at, rightAlign);
  // The loop ends only on closed, which hideEvent emits. If Popup left the menu hidden, nothing
  // would ever end the loop, so it is skipped.
  if (isVisible()) loop.exec();
  return result_;
}

void COwnerMenu::hideEvent(QHideEvent* event) {
  // Hiding a menu closes the chain below it. CloseSubmenu hides the child, whose own hideEvent
  // closes its child in turn. Only then is closed emitted.
  submenuTimer_.stop();
  CloseSubmenu();
  QWidget::hideEvent(event);
  emit closed();
}

// result_, armed_ and openedAt_ are read and written only on the menu this returns.
COwnerMenu* COwnerMenu::Root() { return parentMenu_ ? parentMenu_->Root() : this; }

COwnerMenu* COwnerMenu::MenuAt(QPoint global) {
  // Walks from this menu up toward the root, never down. So it must be called on the deepest open
  // menu to cover every level.
  for (COwnerMenu* menu = this; menu; menu = menu->parentMenu_)
    if (menu->isVisible() && menu->geometry().contains(global)) return menu;
  return nullptr;
}

void COwnerMenu::OpenSubmenuOf(int index, bool selectFirst) {
  submenuTimer_.stop();
  // The same submenu is already open, so it is kept. Only its first selectable entry is selected
  // when asked.
  if (submenuOf_ == index && submenu_) {
    if (selectFirst) submenu_->Select(NextSelectable(submenu_->Model(), -1, +1));
    return;
  }
  CloseSubmenu();
  const OwnerMenuEntry& entry = model_->Entries()[static_cast<std::size_t>(index)];
  // A disabled popup entry, or one with no popup, leaves no submenu open. The CloseSubmenu above
  // has already run.
  if (!entry.popup || !entry.Enabled()) return;
  submenu_.reset(new COwnerMenu(*entry.popup, this));
  submenuOf_ = index;
  // The item's rectangle is moved into screen coordinates. PlaceSubmenu then positions the child
  // beside it on the screen found at the item's top-right corner.
  QRect item = EntryRect(index).translated(mapToGlobal(QPoint(0, 0)));
  submenu_->move(ToQPoint(PlaceSubmenu(FromQRect(item), submenu_->layout_.size, ScreenRectAt(item.topRight()))));
  submenu_->show();
  // Focus moves to the new submenu, so keys go to the deepest open menu.
  submenu_->setFocus(Qt::PopupFocusReason);
  if (selectFirst) submenu_->Select(NextSelectable(submenu_->Model(), -1, +1));
}

void COwnerMenu::CloseSubmenu() {
  if (!submenu_) return;
  // The submenu may be the one handling the event that closes it.
  COwnerMenu* closing = submenu_.release();
  submenuOf_ = -1;
  // Hiding runs the submenu's hideEvent, which closes any deeper submenu before this one is
  // destroyed later.
  closing->hide();
  closing->deleteLater();
}

void COwnerMenu::Choose(unsigned id) {
  COwnerMenu* root = Root();
  // result_ is set before hide. hide emits closed and ends TrackPopupMenu's loop, which returns
  // result_. commandChosen is emitted after closed.
  root->result_ = id;
  root->CloseSubmenu();
  root->hide();
  emit root->commandChosen(id);
}

void COwnerMenu::Dismiss() {
  COwnerMenu* root = Root();
  root->result_ = 0;
  root->CloseSubmenu();
  root->hide();
}

// ---- Selection --------------------------------------------------------------------

void COwnerMenu::Select(int index) {
  // Selecting the current index again does nothing, so repeated hovers neither restart the timer
  // nor repaint. A submenu opened by the newly selected entry stays open; any other submenu
  // closes. -1 clears the selection.
  if (index == selected_) return;
  selected_ = index;
  submenuTimer_.stop();
  if (submenu_ && submenuOf_ != index) CloseSubmenu();
  update();
}

void COwnerMenu::Activate(int index) {
  if (index < 0) return;
  const OwnerMenuEntry& entry = model_->Entries()[static_cast<std::size_t>(index)];
  // Non-selectable and disabled entries are ignored. A popup opens with its first entry selected,
  // as keyboard use expects. Any other entry chooses its id.
  if (!entry.Selectable() || !entry.Enabled()) return;
  if (entry.popup) OpenSubmenuOf(index, true);
  else Choose(entry.Item()->m_nID);
}

void COwnerMenu::HoverAt(QPoint local) {
  int index = EntryAt(layout_, FromQPoint(local));
  if (index >= 0 && model_->Entries()[static_cast<std::size_t>(index)].Selectable()) {
    Select(index);
    // The delay timer restarts on every move over a popup entry whose submenu is not open yet. It
    // therefore fires 250 ms after the mouse stops.
    if (model_->Entries()[static_cast<std::size_t>(index)].popup && submenuOf_ != index) submenuTimer_.start();
    return;
  }
  // Off every selectable entry, the selection clears only when no submenu is open. Crossing a gap
  // into an open submenu therefore keeps the parent item lit.
  if (!submenu_) Select(-1);
}

// ---- Mouse ---------------------------------------------------------------------------

void COwnerMenu::mouseMoveEvent(QMouseEvent* event) {
  QPoint global = event->globalPosition().toPoint();
  COwnerMenu* root = Root();
  // Moving more than 2 px in Manhattan distance from where the menu opened arms the root. An
  // offset of (3,0) arms it; (1,1) does not. After that, a release may choose.
  if ((global - root->openedAt_).manhattanLength() > 2) root->armed_ = true;
  // The deepest open menu gets every mouse event; the menus above it follow
  // the cursor as well.
  if (COwnerMenu* menu = MenuAt(global)) menu->HoverAt(menu->mapFromGlobal(global));
  else if (!submenu_) Select(-1);
}

void COwnerMenu::mousePressEvent(QMouseEvent* event) {
  QPoint global = event->globalPosition().toPoint();
  COwnerMenu* menu = MenuAt(global);
  if (!menu) {
    Dismiss();  // a click anywhere else closes every level
    return;
  }
  // Any press inside a menu arms it, so its release can choose even without a move.
  Root()->armed_ = true;
  // Pressing in an ancestor menu closes that ancestor's submenu, and with it this menu, before the
  // pressed entry is handled.
  if (menu != this) menu->CloseSubmenu();
  int index = EntryAt(menu->layout_, FromQPoint(menu->mapFromGlobal(global)));
  if (index >= 0 && menu->model_->Entries()[static_cast<std::size_t>(index)].popup) menu->OpenSubmenuOf(index, false);
}

void COwnerMenu::mouseReleaseEvent(QMouseEvent* event) {
  QPoint global = event->globalPosition().toPoint();
  COwnerMenu* menu = MenuAt(global);
  // Releases outside every menu, and any release before the root is armed, are ignored.
  if (!menu || !Root()->armed_) return;
  int index = EntryAt(menu->layout_, FromQPoint(menu->mapFromGlobal(global)));
  if (index < 0) return;
  const OwnerMenuEntry& entry = menu->model_->Entries()[static_cast<std::size_t>(index)];
  if (!entry.popup) menu->Activate(index);  // a submenu opened on the press
}

// ---- Keyboard ------------------------------------------------------------------------

bool COwnerMenu::MnemonicKey(const QString& text) {
  // Only a single printable ASCII character is tried. Otherwise the function returns false and the
  // key goes on to QWidget. MatchMnemonic gets the current selection and says both which entry to
  // select and whether to activate it.
  if (text.size() != 1 || text[0].unicode() > 0x7F || !text[0].isPrint()) return false;
  MnemonicMatch match = MatchMnemonic(*model_, static_cast<char>(text[0].unicode()), selected_);
  if (match.index < 0) return false;
  Select(match.index);
  if (match.choose) Activate(match.index);
  return true;
}

void COwnerMenu::keyPressEvent(QKeyEvent* event) {
  // ColumnNeighbour finds the entry in the next or previous column from the current selection. It
  // gives -1 when there is none.
  auto neighbour = [this](int step) { return ColumnNeighbour(*model_, layout_, selected_, step); };
  switch (event->key()) {
    case Qt::Key_Up: Select(NextSelectable(*model_, selected_, -1)); break;
    case Qt::Key_Down: Select(NextSelectable(*model_, selected_, +1)); break;
    case Qt::Key_Home: Select(NextSelectable(*model_, -1, +1)); break;
    case Qt::Key_End: Select(NextSelectable(*model_, -1, -1)); break;
    case Qt::Key_Right:
      // Right opens a selected popup's submenu with its first entry selected. Otherwise it moves
      // one column right.
      if (selected_ >= 0 && model_->Entries()[static_cast<std::size_t>(selected_)].popup) OpenSubmenuOf(selected_, true);
      else if (int n = neighbour(+1); n >= 0) Select(n);
      break;
    case Qt::Key_Left:
      if (int n = neighbour(-1); n >= 0) Select(n);
      else if (parentMenu_) parentMenu_->CloseSubmenu();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: Activate(selected_); break;
    case Qt::Key_Escape:
      // Escape closes only the current submenu level. In the root it dismisses the menu, and
      // TrackPopupMenu returns 0.
      if (parentMenu_) parentMenu_->CloseSubmenu();
      else Dismiss();
      break;
    default:
      if (!MnemonicKey(event->text())) QWidget::keyPressEvent(event);
      return;
  }
}

// ---- Painting ------------------------------------------------------------------------

void COwnerMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(model_->m_crBackground));
  p.setPen(ToQColor(kSysButtonShadow));
  // The rectangle is shrunk by one pixel, so a 1-px pen draws the frame on the widget's last row
  // and column rather than past them.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const auto& entries = model_->Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Rect& r = layout_.rects[i];
    if (const COwnerMenuTitle* title = entries[i].Title()) PaintTitle(p, *title, r);
    else if (entries[i].Separator()) p.fillRect(ToQRect(r), ToQColor(model_->m_crSeparator));
    else PaintItem(p, static_cast<int>(i));
  }
}

void COwnerMenu::PaintTitle(QPainter& p, const COwnerMenuTitle& title, const Rect& r) const {
  // The banner is filled one pixel row at a time. BannerRowColors gives one colour per row of r's
  // height.
  std::vector<ColorRef> rows = BannerRowColors(title.m_crFrom, title.m_crTo, r.Height());
  for (int y = 0; y < r.Height(); ++y)
    p.fillRect(QRect(r.left, r.top + y, r.Width(), 1), ToQColor(rows[static_cast<std::size_t>(y)]));
  QFont font = BannerFont();
  QFontMetrics metrics(font);
  Point origin = BannerTextOrigin(r, metrics.height());
  p.save();
  p.setClipRect(ToQRect(r));
  p.setFont(font);
  p.setPen(ToQColor(title.m_crText));
  // The text reads upwards from the bottom: its cell's top faces left.
  p.translate(origin.x, origin.y);
  // After translating to origin and rotating by -90 degrees, the drawing x axis points up the
  // screen. The text rectangle, its advance plus 1 wide, therefore extends upward from origin.
  p.rotate(-90);
  p.drawText(QRect(0, 0, metrics.horizontalAdvance(FromUtf8(title.m_strText)) + 1, metrics.height()),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FromUtf8(title.m_strText));
  p.restore();
}

void COwnerMenu::PaintItem(QPainter& p, int index) const {
  const OwnerMenuEntry& entry = model_->Entries()[static_cast<std::size_t>(index)];
  // LookOfItem decides every rectangle and colour. The order below paints the fills first, then
  // the image, check mark, text and arrow. The selection frame comes last so it lies on top.
  ItemLook look = LookOfItem(*model_, entry, layout_.rects[static_cast<std::size_t>(index)], index == selected_);
  QColor text = ToQColor(look.textColor);
  if (look.gutter) p.fillRect(ToQRect(look.gutterColumn), ToQColor(look.gutterFill));
  p.fillRect(ToQRect(look.textArea), ToQColor(look.textFill));
  if (look.image) {
    p.fillRect(ToQRect(look.imageArea), ToQColor(look.imageAreaFill));
    // images_ is indexed like the entries, so an entry without an image draws an empty QImage.
    p.drawImage(ToQRect(look.imageTarget), images_[static_cast<std::size_t>(index)]);
    DrawEdge(p, ToQRect(look.boxFrame), look.boxTopLeft, look.boxBottomRight);
  }
  if (look.checkMark) DrawCheckMark(p, ToQRect(look.checkArea), text);
  p.setFont(FontOf(entry));
  p.setPen(text);
  p.drawText(ToQRect(look.textRect), Qt::AlignLeft | Qt::AlignVCenter | kTextFlags, FromUtf8(entry.Item()->m_strText));
  if (look.arrow) DrawArrow(p, ToQRect(look.arrowArea), text);
  if (look.selectionFrame) {
    p.setPen(ToQColor(look.selectionFrameColor));
    p.setBrush(Qt::NoBrush);
    p.drawRect(ToQRect(look.item).adjusted(0, 0, -1, -1));
  }
}

// ---- The plain menu ------------------------------------------------------------------

// Each item calls onCommand for as long as it lives: the connection is
// held by the item itself, wherever the item goes.
void FillPlainMenu(QMenu& menu, const OwnerMenuModel& model, const std::function<void(unsigned)>& onCommand) {
  for (const OwnerMenuEntry& entry : model.Entries()) {
    // Titles and column breaks are skipped, since they have no item. Separators and items keep the
    // model's order.
    if (entry.Separator()) {
      menu.addSeparator();
      continue;
    }
    const COwnerMenuItem* item = entry.Item();
    if (!item) continue;  // a banner has no plain form
    QIcon icon = item->m_bImage ? QIcon(QPixmap::fromImage(LoadMappedImage(item->m_image))) : QIcon();
    if (entry.popup) {
      QMenu* sub = menu.addMenu(icon, FromUtf8(item->m_strText));
      // A submenu takes its entry's enabled state and is filled recursively with the same
      // onCommand.
      sub->setEnabled(entry.Enabled());
      FillPlainMenu(*sub, *entry.popup, onCommand);
      continue;
    }
    QAction* action = menu.addAction(icon, FromUtf8(item->m_strText));
    action->setEnabled(entry.Enabled());
    // Only checked items are made checkable, so unchecked items show no check box.
    action->setCheckable(entry.Checked());
    action->setChecked(entry.Checked());
    if (model.DefaultItem() != 0 && item->m_nID == model.DefaultItem()) menu.setDefaultAction(action);
    unsigned id = item->m_nID;
    action->setData(id);
    // The lambda keeps its own copy of onCommand and id. The caller's function object need not
    // outlive this call.
    QObject::connect(action, &QAction::triggered, action, [onCommand, id] { onCommand(id); });
  }
}

std::unique_ptr<QMenu> MakePlainMenu(const OwnerMenuModel& model, const std::function<void(unsigned)>& onCommand,
                                     QWidget* parent) {
  // The caller owns the returned menu, which is parented to parent when one is given.
  auto menu = std::make_unique<QMenu>(parent);
  FillPlainMenu(*menu, model, onCommand);
  return menu;
}

}  // namespace ostrel
