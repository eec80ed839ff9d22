// The note window.
#include "console/notes/gui/notewnd.h"

#include <QCloseEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <utility>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/colors.h"
#include "console/core/gui/cp1252validator.h"
#include "console/core/gui/desktopfocus.h"
#include "console/core/gui/desktopstacking.h"
#include "console/core/controls/gui/ownermenuwindow.h"
#include "console/core/profile.h"
#include "console/notes/gui/captionedit.h"
#include "console/notes/gui/noteformatting.h"
#include "console/notes/gui/noteframedrag.h"
#include "console/notes/gui/noterichedit.h"
#include "console/notes/gui/notetoolbar.h"
#include "console/notes/notecommands.h"
#include "console/notes/notemenu.h"
#include "console/notes/notestore.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr CaptionMetrics M = kCaptionMetrics;
constexpr int kCaptionEditHeight = 18;
constexpr unsigned kInfoTipTool = 1;
constexpr int kInfoTipWidth = 500;
// How long a window drawn for the first time must stand still before its
// place counts as the one the desktop gave it: window managers move a new
// window a few milliseconds after it is drawn, or before.
constexpr int kSettleMs = 500;
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString FromWire(const std::string& s) { return FromUtf8(Cp1252ToUtf8(s)); }

}  // namespace

// The window has no parent and draws its own frame, so the frameless tool flags are set here and
// not changed later.
CNoteWnd::CNoteWnd(const NoteWindowHost& host) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), host_(host) {
  // Above the console's main window and its other windows, without a
  // taskbar button; not its child, so it stays when that hides or minimises.
  StandAsTool(*this);
  // Frame drags and the geometries set in Create and ApplyRecord cannot take the window below
  // kMinNoteSize on either side.
  setMinimumSize(kMinNoteSize, kMinNoteSize);
  // Mouse moves without a pressed button also reach mouseMoveEvent, and from there drag_.Move.
  setMouseTracking(true);
  setWindowTitle("Note");
  // The timer is single-shot; moveEvent and resizeEvent restart it only while it is running, so it
  // fires once the window has stood still for kSettleMs.
  settling_.setSingleShot(true);
  settling_.setInterval(kSettleMs);
  // Because the single-shot timer has already stopped, the move and resize events that setGeometry
  // raises feed TakeGeometry without restarting it.
  connect(&settling_, &QTimer::timeout, this, [this] {
    // Where the desktop put the window, which Qt may not know: Qt, the note
    // and then the store take it.
    if (std::optional<QRect> placed = PlacedGeometry(*this); placed && *placed != geometry()) setGeometry(*placed);
    // This runs at most once per window, since paintEvent starts the timer only on the first
    // paint.
    if (host_.store) host_.store->NoteShown(this);
  });
}

CNoteWnd::~CNoteWnd() { sending_.StopAnimation(); }

// The time is now, but SetNote later replaces the whole record, this time included.
void CNoteWnd::Create(const std::optional<NoteRect>& at, int width, int height) {
  note_.Time = std::time(nullptr);
  // The body, and with it formatting_, come first, because UpdateBodyState asks formatting_ for
  // the toolbar.
  CreateBody();
  captionEdit_ = new CCaptionEdit(this);
  captionEdit_->SetCaptionFont();
  connect(captionEdit_, &CCaptionEdit::editingDone, this, [this] { OnTitleEdited(); });
  infoTip_.Create(this, kTipStandardStyle);
  if (at) {
    // A given rectangle is clamped to kMinNoteSize on each side; for example, 40 x 300 becomes 60
    // x 300 when kMinNoteSize is 60.
    setGeometry(at->left, at->top, std::max(kMinNoteSize, at->right - at->left),
                std::max(kMinNoteSize, at->bottom - at->top));
  } else {
    // Not moved: the desktop places the window when it first shows.
    resize(std::max(kMinNoteSize, width), std::max(kMinNoteSize, height));
    // ApplyRecord reads this flag to leave the window where the desktop puts it, and clears it
    // once the window has been shown.
    placedByDesktop_ = true;
  }
  SetStaysOnTop(*this, note_.StayOnTop != 0);
}

void CNoteWnd::CreateBody() {
  body_ = new CNoteRichEdit(this, host_.memory);
  body_->setFrameStyle(QFrame::NoFrame);
  body_->SetDefaultFormat();
  // Commands from the body go through Post, so they run only after the body's own handler has
  // returned.
  body_->m_postCommand = [this](unsigned id) { Post(id); };
  // The opener is made once, with this window as parent; when the host gives no opener, the body
  // holds an empty LinkOpener.
  body_->m_linkOpener = host_.linkOpener ? host_.linkOpener(this) : LinkOpener{};
  if (host_.askSaveName) body_->m_askSaveName = [this] { return host_.askSaveName(this); };
  if (host_.inform) body_->m_inform = [this](const QString& text) { host_.inform(this, text); };
  // The formatting object takes references to the window, body, record and host, so it must be
  // made after the body.
  formatting_ = new CNoteFormatting(*this, *body_, note_, host_);
  UpdateBodyState();
}

// ---- The record -------------------------------------------------------------------

void CNoteWnd::SetNote(const NoteRecord& record) {
  note_ = record;
  // The stored font height is always replaced by one computed from this screen's vertical DPI.
  if (QScreen* at = screen()) note_.Font.height = CaptionFontHeight(qRound(at->logicalDotsPerInchY()));
  captionFont_ = QFont(QString::fromStdString(note_.Font.faceName));
  // The height may be negative, so its absolute value becomes the pixel size, with at least 1.
  captionFont_.setPixelSize(std::max(1, std::abs(note_.Font.height)));
  // A weight of 700 or more draws the caption bold.
  captionFont_.setBold(note_.Font.weight >= 700);
  UpdateBodyState();
  captionEdit_->setText(FromWire(note_.Title));
  ApplyRecord();
  modified_ = true;
}

void CNoteWnd::ApplyRecord() {
  QPalette palette = body_->palette();
  palette.setColor(QPalette::Base, ToQColor(note_.ClientColor));
  palette.setColor(QPalette::Text, Qt::black);
  body_->setPalette(palette);
  // A window left to the desktop to place keeps that until it shows, unless
  // the record says where it goes (a stored note).
  const NoteRect& r = note_.Rect;
  // If the record's rectangle is still the window's own (a new note whose record took it), only
  // the size is applied, so the desktop's placement is kept; a stored note's different rectangle
  // moves the window.
  if (placedByDesktop_ && !shown_ && r == WindowRect())
    resize(r.right - r.left, r.bottom - r.top);
  else
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  SetStaysOnTop(*this, note_.StayOnTop != 0);
  FitCaptionText();
  UpdateInfoTip();
  modified_ = true;
  // The toolbar takes the new frame colour.
  if (Toolbar()) {
    // Hiding and then showing again rebuilds the toolbar, so that it is drawn on the new frame
    // colour.
    ShowToolbar(false);
    ShowToolbar(true);
  }
  update();
  // The first ApplyRecord shows the window. Clearing placedByDesktop_ afterwards means every later
  // ApplyRecord moves the window to the record's place.
  if (!shown_) {
    shown_ = true;
    show();
    placedByDesktop_ = false;
  }
}

void CNoteWnd::UpdateBodyState() {
  body_->m_bStayOnTop = note_.StayOnTop != 0;
  body_->m_crBanner = note_.ClientColor;
  body_->m_bShowTools = Toolbar() != nullptr;
  // The sample forces NOTE_READONLY onto the body's flags only; note_.Flags keeps its own value.
  body_->m_dwNoteFlags = placement_ ? note_.Flags | NOTE_READONLY : note_.Flags;
  body_->m_nMode = sending_.Mode();
  body_->m_bSample = placement_;
  const bool readOnly = (body_->m_dwNoteFlags & NOTE_READONLY) != 0;
  body_->setReadOnly(readOnly);
  // A read-only body still lets its text be selected with the mouse and keyboard.
  if (readOnly) body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

WrittenBody CNoteWnd::WriteBody() {
  // A stored note whose body is unchanged returns a default WrittenBody, with nothing written.
  if (stored_ && !body_->document()->isModified()) return {};
  std::optional<std::string> rtf = body_->WriteBody();
  if (!rtf) return {WrittenBody::State::Unreadable, {}};
  return {WrittenBody::State::Written, std::move(*rtf)};
}

void CNoteWnd::ReadBody(std::string_view rtf, BodySource whole) { body_->ReadBody(rtf, std::move(whole)); }

void CNoteWnd::BodyWritten() { body_->BodyWritten(); }

bool CNoteWnd::KeepBody() { return body_->KeepBody(); }

// This only ever raises modified_; SetModified is the only way to clear it.
void CNoteWnd::UpdateModifiedFlag() {
  if (body_->document()->isModified()) modified_ = true;
}

void CNoteWnd::SetModified(bool modified) {
  modified_ = modified;
  // Clearing the document's flag as well stops a later UpdateModifiedFlag from setting modified_
  // again.
  if (!modified) body_->document()->setModified(false);
}

NoteRect CNoteWnd::WindowRect() const {
  QRect g = geometry();
  // Right and bottom lie one past the last pixel: a 200 x 150 window at (10, 20) gives {10, 20,
  // 210, 170}.
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void CNoteWnd::BringToTop() {
  // A stay-on-top note is not raised.
  if (!note_.StayOnTop) BringToFront(*this);
}

void CNoteWnd::TakeKeyboard() {
  body_->setFocus();
  ::ostrel::TakeKeyboard(*this);
}

// ---- Layout -----------------------------------------------------------------------

QRect CNoteWnd::ClientRect() const {
  // For example, with fx 4, fy 4 and cy 16, a 200 x 150 window gives QRect(4, 20, 192, 126). Sizes
  // are clamped at 0.
  return QRect(M.fx, M.fy + M.cy, std::max(0, width() - 2 * M.fx), std::max(0, height() - 2 * M.fy - M.cy));
}

void CNoteWnd::LayOut() {
  // Resize events can come before Create has made the body; until then there is nothing to lay
  // out.
  if (!body_) return;
  QRect client = ClientRect();
  // While the title is being edited, the body moves down by the editor's height.
  const int edit = captionEdit_ && captionEdit_->Editing() ? kCaptionEditHeight : 0;
  CNoteToolbar* toolbar = Toolbar();
  // The toolbar's strip takes the button height plus one frame width above it and one below it.
  const int strip = toolbar ? CNoteToolbar::kHeight + 2 * M.fy : 0;
  if (captionEdit_) captionEdit_->setGeometry(client.x(), client.y(), client.width(), kCaptionEditHeight);
  body_->setGeometry(client.x(), client.y() + edit, client.width(), std::max(0, client.height() - edit - strip));
  // client.bottom() + 1 is the client area's end, so the toolbar stands M.fy above it, and the
  // strip's other M.fy separates it from the body.
  if (toolbar)
    toolbar->setGeometry(client.x(), client.bottom() + 1 - M.fy - CNoteToolbar::kHeight, client.width(),
                          CNoteToolbar::kHeight);
}

// A move or size of the window is a change of the note.
void CNoteWnd::TakeGeometry() {
  NoteRect r = WindowRect();
  // An unchanged rectangle does not mark the note modified.
  if (r == note_.Rect) return;
  note_.Rect = r;
  modified_ = true;
}

void CNoteWnd::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  TakeGeometry();
  // A move during the settling delay puts off the store's notice until the window stands still.
  if (settling_.isActive()) settling_.start();
}

void CNoteWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  TakeGeometry();
  if (settling_.isActive()) settling_.start();
  // The caption's room and the tip's rectangle both depend on the width, so they are recomputed
  // after the layout.
  LayOut();
  FitCaptionText();
  UpdateInfoTip();
  update();
}

// ---- The caption ------------------------------------------------------------------

void CNoteWnd::FitCaptionText() {
  QString text = FromUtf8(CaptionText(note_));
  QFontMetrics metrics(captionFont_);
  // FitCaption gets the text's length, the room at this width and the width of "...", and measures
  // prefixes through the lambda. Its result is the number of characters ShownCaption keeps before
  // "...", or below zero when the whole text fits.
  captionCut_ =
      FitCaption(static_cast<std::size_t>(text.size()), CaptionTextRoom(width()), metrics.horizontalAdvance("..."),
                 [&](std::size_t n) {
                   ++captionMeasurements_;
                   return metrics.horizontalAdvance(text.left(static_cast<qsizetype>(n)));
                 });
}

QString CNoteWnd::ShownCaption() const {
  QString text = FromUtf8(CaptionText(note_));
  // For example, a cut of 5 on "Meeting notes" draws "Meeti...".
  return captionCut_ < 0 ? text : text.left(captionCut_) + "...";
}

void CNoteWnd::paintEvent(QPaintEvent*) {
  // std::exchange makes only the first paint start the settling timer.
  if (!std::exchange(painted_, true)) settling_.start();
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The frame, the caption strip and, below the body, the toolbar's strip.
  p.fillRect(rect(), ToQColor(note_.FrameColor));
  CaptionBoxes boxes = CaptionBoxesFor(width());
  p.drawImage(QRect(M.fx, M.fy, M.box, M.cy), LoadArtwork(SendStatusArtwork(sending_.Status())));
  // The sample has no priority box.
  if (!placement_)
    p.drawImage(QRect(boxes.priority.left, M.fy - 1, M.box, M.box), LoadArtwork(PriorityArtwork(note_.Priority)));
  p.drawImage(QRect(boxes.close.left, M.fy - 1, M.box, M.box), LoadArtwork(Artwork::CaptionClose));
  p.setFont(captionFont_);
  p.setPen(ToQColor(note_.TitleTextColor));
  // Centred half a box left of the middle.
  p.drawText(QRect(0, 0, width() - M.box, M.fy + M.cy), Qt::AlignCenter | Qt::TextSingleLine, ShownCaption());
}

void CNoteWnd::UpdateInfoTip() {
  // The tool is deleted and added again under kInfoTipTool, so its rectangle and colours follow
  // the width and record. It covers the caption strip up to the two boxes at the right.
  infoTip_.DelTool(this, kInfoTipTool);
  infoTip_.SetMaxTipWidth(kInfoTipWidth);
  infoTip_.SetBorderColor(note_.FrameColor);
  infoTip_.SetTipBkColor(note_.ClientColor);
  ToolTipTool content;
  content.m_items = InfoTipItems(note_);
  infoTip_.AddTool(this, content, QRect(0, 0, std::max(0, width() - M.fx - 2 * M.box), M.fy + M.cy), kInfoTipTool);
  infoTip_.Activate(true);
}

bool CNoteWnd::event(QEvent* event) {
  // Only ToolTip events are handled here. Returning true keeps the base class from showing a tip
  // of its own.
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  CaptionBoxes boxes = CaptionBoxesFor(width());
  QPoint at = help->pos();
  if (boxes.close.Contains({at.x(), at.y()}))
    QToolTip::showText(help->globalPos(), CloseTipText(GetXHideDeleteNote()), this);
  else if (!placement_ && boxes.priority.Contains({at.x(), at.y()}))
    QToolTip::showText(help->globalPos(), QString::fromStdString(PriorityTipText(note_.Priority)), this);
  else
    QToolTip::hideText();
  return true;
}

// ---- The mouse on the frame and caption ------------------------------------------------

void CNoteWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  QPoint at = event->position().toPoint();
  // A press on a frame edge starts a frame drag; anywhere else it is handled as a click.
  Qt::Edges edges = drag_.EdgesAt(at);
  if (!edges) return ClickAt(at);
  drag_.PressOnFrame(edges, at);
}

void CNoteWnd::ClickAt(QPoint at) {
  // Presses below the caption strip are ignored here. The top frame counts as caption wherever
  // drag_ finds no edge.
  if (at.y() >= M.fy + M.cy) return;
  switch (CaptionClickAt({at.x(), at.y()}, width())) {
    case CaptionClick::Close:
      OnCloseBox();
      return;
    case CaptionClick::Priority:
      // Read-only notes and the sample open no priority menu.
      if (!(note_.Flags & NOTE_READONLY) && !placement_) ShowPriorityMenu();
      return;
    default:
      // The caption moves the window once the mouse moves; a double click
      // edits the title.
      drag_.PressOnCaption(at);
  }
}

void CNoteWnd::mouseMoveEvent(QMouseEvent* event) {
  // drag_.Move reports whether it used the move; if it did not, the move goes to the base class.
  if (!drag_.Move(*event)) QWidget::mouseMoveEvent(event);
}

void CNoteWnd::mouseReleaseEvent(QMouseEvent* event) {
  drag_.Release();
  QWidget::mouseReleaseEvent(event);
}

void CNoteWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  CaptionBoxes boxes = CaptionBoxesFor(width());
  // The title is edited only for a double click in the caption strip, right of the status box and
  // left of the right frame.
  if (event->button() == Qt::LeftButton && at.y() >= M.fy && at.y() < M.fy + M.cy && at.x() >= boxes.status.right &&
      at.x() < width() - M.fx)
    StartTitleEditing();
}

void CNoteWnd::OnCloseBox() {
  if (placement_) {
    // The sample reports its rectangle before it closes; Hide then destroys it, since it belongs
    // to its page.
    if (placementReport_) placementReport_(WindowRect());
    Post(ID_NOTE_HIDE);
    return;
  }
  Post(GetXHideDeleteNote() ? ID_NOTE_DESTROY : ID_NOTE_HIDE);
}

void CNoteWnd::ShowPriorityMenu() {
  COwnerMenu menu(BuildPriorityMenu(note_.FrameColor), this);
  // A zero result from the menu posts nothing.
  if (unsigned id = menu.TrackPopupMenu(QCursor::pos(), true)) Post(id);
}

// ---- The title --------------------------------------------------------------------

void CNoteWnd::StartTitleEditing() {
  // The titles of read-only notes and of the sample cannot be edited.
  if ((note_.Flags & NOTE_READONLY) || placement_) return;
  captionEdit_->StartEditing(FromWire(note_.Title));
  LayOut();
}

void CNoteWnd::OnTitleEdited() {
  // The edited text is stored in the record's CP-1252 form, as FromWire reads it back.
  note_.Title = ToCp1252(captionEdit_->text());
  FitCaptionText();
  LayOut();
  update();
  UpdateInfoTip();
  modified_ = true;
  body_->setFocus();
}

void CNoteWnd::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // When the window loses activation, title editing ends.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && captionEdit_ && captionEdit_->Editing())
    captionEdit_->EndEditing();
}

void CNoteWnd::closeEvent(QCloseEvent* event) {
  // A note goes through Hide or Destroy; the window system's close does nothing.
  if (!destroying_) event->ignore();
}

// ---- Sent, reply and forward ------------------------------------------------------

void CNoteWnd::MarkSent() {
  // A sent note becomes read-only.
  note_.Flags |= NOTE_READONLY | NOTE_SENT;
  modified_ = true;
  // A read-only note has no tools, nor the menu item that would hide them.
  ShowToolbar(false);
  UpdateBodyState();
  UpdateInfoTip();
}

// A new window made from a stored note, made ready to be sent on: the line
// above the quoted body, and the title and mode the reply or forward took.
void CNoteWnd::ShowPrepared(const std::string& quoteLine) {
  // Editing is allowed first so the quote line can be inserted; UpdateBodyState then sets it again
  // from the flags.
  body_->setReadOnly(false);
  QTextCursor cursor(body_->document());
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(FromWire(quoteLine));
  // The cursor goes back to the start, above the quoted text.
  cursor.movePosition(QTextCursor::Start);
  body_->setTextCursor(cursor);
  UpdateBodyState();
  captionEdit_->setText(FromWire(note_.Title));
  FitCaptionText();
  UpdateInfoTip();
  update();
}

void CNoteWnd::PrepareReply(bool all) { ShowPrepared(sending_.PrepareReply(all)); }

void CNoteWnd::PrepareForward() { ShowPrepared(sending_.PrepareForward()); }

void CNoteWnd::EnterPlacementMode(std::function<void(const NoteRect&)> report) {
  placement_ = true;
  placementReport_ = std::move(report);
  body_->setPlainText(kPlacementText);
  UpdateBodyState();
  update();
}

// ---- Commands ---------------------------------------------------------------------

void CNoteWnd::Post(unsigned id) {
  // The command runs from the event loop once the current handler has returned. Because `this` is
  // the context, the call is dropped if the window has been deleted by then.
  QMetaObject::invokeMethod(
      this, [this, id] { Command(id); }, Qt::QueuedConnection);
}

void CNoteWnd::Command(unsigned id) {
  // Commands queued before Destroy, but run before deleteLater deletes the window, do nothing.
  if (destroying_) return;
  switch (id) {
    case ID_NOTE_SETTINGS:
      return EditAppearance();
    case ID_NOTE_SEND_TO:
      return sending_.SendTo();
    case ID_NOTE_SEND:
      return sending_.Send();
    case ID_NOTE_REPLY:
    case ID_NOTE_REPLY_ALL:
    case ID_NOTE_FORWARD:
      // The second argument says reply rather than forward; the third says reply to all.
      if (host_.store) host_.store->ReplyOrForward(note_.Id, id != ID_NOTE_FORWARD, id == ID_NOTE_REPLY_ALL);
      return;
    case ID_NOTE_SAVE:
      // A missing store, or a failed save, tells the user.
      if (host_.store && host_.store->SaveNote(this)) return;
      if (host_.inform) host_.inform(this, kUnableToSave);
      return;
    case ID_NOTE_HIDE:
      return Hide();
    case ID_NOTE_DESTROY:
      return DestroyNote();
    case ID_NOTE_STAY_ON_TOP:
      note_.StayOnTop = note_.StayOnTop ? 0 : 1;
      SetStaysOnTop(*this, note_.StayOnTop != 0);
      UpdateBodyState();
      modified_ = true;
      return;
    case ID_NOTE_SHOW_TOOLS:
      return ShowToolbar(!Toolbar());
    case ID_PRIORITY_LOWEST:
    case ID_PRIORITY_NORMAL:
    case ID_PRIORITY_HIGHEST:
      // The priority is the id's offset from ID_PRIORITY_LOWEST, so Lowest gives 0.
      note_.Priority = id - ID_PRIORITY_LOWEST;
      update();
      modified_ = true;
      return;
    default:
      // Ids from ID_TOOL_BOLD to ID_TOOL_LINK go to the formatting object; any other id does
      // nothing.
      if (id >= ID_TOOL_BOLD && id <= ID_TOOL_LINK) formatting_->Command(id);
  }
}

void CNoteWnd::Hide() {
  // Edits to the body are taken into modified_ before the store decides what to keep.
  UpdateModifiedFlag();
  StopSendAnimation();
  // The sample note belongs to its page, not to the store.
  if (placement_) return Destroy();
  // A note the store could not keep stays on the screen; the store has said why.
  if (host_.store && host_.store->HideNote(this)) Destroy();
}

void CNoteWnd::DestroyNote() {
  // When confirmation is set and the host has no askYesNo, nothing is deleted.
  if (GetConfirmNoteDelete() && !(host_.askYesNo && host_.askYesNo(this, kDeleteQuestion))) return;
  StopSendAnimation();
  // The main window is brought forward before the note goes.
  if (host_.mainWindow && host_.mainWindow->isVisible()) host_.mainWindow->activateWindow();
  // The user's note stays rather than come back at the next start.
  if (host_.store && host_.store->DeleteNote(this)) return Destroy();
  if (host_.inform) host_.inform(this, kUnableToDelete);
}

void CNoteWnd::Destroy() {
  // Destroy runs once. destroying_ also lets closeEvent accept the close and makes Command ignore
  // later commands.
  if (destroying_) return;
  destroying_ = true;
  StopSendAnimation();
  // Stopping the timer keeps a dying window from reporting to the store that it is shown.
  settling_.stop();
  hide();
  // deleteLater lets Destroy be called from this window's own handlers.
  deleteLater();
}

void CNoteWnd::EditAppearance() {
  if (!host_.editAppearance) return;
  // The dialog gets the title as UTF-8 and the on/off values as bools.
  NoteAppearance a{Cp1252ToUtf8(note_.Title), note_.ShowDate != 0, note_.StayOnTop != 0,
                   NoteColors{note_.ClientColor, note_.FrameColor, note_.TitleTextColor}};
  if (!host_.editAppearance(this, a)) return;
  // A title that cannot be put into CP-1252 leaves the old title in place.
  note_.Title = Utf8ToCp1252(a.title).value_or(note_.Title);
  note_.ShowDate = a.showDate ? 1 : 0;
  note_.StayOnTop = a.stayOnTop ? 1 : 0;
  note_.ClientColor = a.colors.client;
  note_.FrameColor = a.colors.frame;
  note_.TitleTextColor = a.colors.titleText;
  captionEdit_->setText(FromWire(note_.Title));
  UpdateBodyState();
  ApplyRecord();
}

// ---- The toolbar ------------------------------------------------------------------

CNoteToolbar* CNoteWnd::Toolbar() const { return formatting_->Toolbar(); }

void CNoteWnd::ShowToolbar(bool show) {
  // Asking for the state that is already shown does nothing. Otherwise the body's m_bShowTools,
  // the layout and the painted strip follow.
  if (show == (Toolbar() != nullptr)) return;
  formatting_->Show(show);
  UpdateBodyState();
  LayOut();
  update();
}

}  // namespace ostrel
