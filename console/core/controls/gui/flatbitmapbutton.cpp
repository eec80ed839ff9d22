// The flat bitmap button's widget.
#include "console/core/controls/gui/flatbitmapbutton.h"

#include <QDialog>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/colors.h"
#include "console/core/controls/gui/edge.h"
#include "console/core/controls/gui/qtconvert.h"

namespace ostrel {
namespace {

// Used both to measure the caption and to draw it, so sizeHint and paintEvent agree; an ampersand
// marks a mnemonic and is not drawn.
constexpr int kCaptionFlags = Qt::TextShowMnemonic | Qt::TextSingleLine;

// Any horizontal placement but Centre is drawn left-aligned.
int AlignFlags(const CaptionPlacement& c) {
  int flags = c.h == CaptionPlacement::H::Centre ? Qt::AlignHCenter : Qt::AlignLeft;
  switch (c.v) {
    case CaptionPlacement::V::Top: return flags | Qt::AlignTop;
    case CaptionPlacement::V::Centre: return flags | Qt::AlignVCenter;
    case CaptionPlacement::V::Bottom: return flags | Qt::AlignBottom;
  }
  // Reached only when c.v holds a value outside its enumerators.
  return flags;
}

void DrawButtonEdge(QPainter& p, const QRect& r, ButtonEdge edge) {
  EdgeColors colors = ColorsOfEdge(edge);
  DrawEdge(p, r, colors.topLeft, colors.bottomRight);
}

Size SizeOf(const QImage& image) { return {image.width(), image.height()}; }

}  // namespace

CFlatBitmapButton::CFlatBitmapButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

// All three images are cleared first, so an omitted or failed bitmap stays null. Loading stops at
// the first failure, leaving the later images null too. Any count but 1 maps nothing, even when
// map is given.
bool CFlatBitmapButton::SetBitmaps(Artwork normal, std::optional<Artwork> hover, std::optional<Artwork> disabled,
                                   const ColorSubstitution* map, int count) {
  normal_ = hover_ = disabled_ = QImage();
  std::vector<ColorSubstitution> colors;
  if (count == 1) colors.push_back(map ? *map : ColorSubstitution{0xC0C0C0, kSysButtonFace});
  auto load = [&colors](Artwork art, QImage& into) {
    into = MapColors(LoadArtwork(art), colors);
    return !into.isNull();
  };
  bool ok = load(normal, normal_);
  if (ok && hover) ok = load(*hover, hover_);
  if (ok && disabled) ok = load(*disabled, disabled_);
  // sizeHint depends on normal_, so the layout must ask again.
  updateGeometry();
  update();
  return ok;
}

void CFlatBitmapButton::SetAlign(int align) {
  align_ = align;
  updateGeometry();
  update();
}

// Gathers what LookOfButton needs to choose the edge, bitmap, placement and caption; sizes of
// missing images come through as 0 by 0.
FlatButtonInput CFlatBitmapButton::Input() const {
  FlatButtonInput in;
  in.client = FromQRect(rect());
  in.align = align_;
  in.fullBitmap = m_bFullBitmap;
  in.latched = m_bLatched;
  in.disabled = !isEnabled();
  in.hasNormal = !normal_.isNull();
  in.hasHover = !hover_.isNull();
  in.hasDisabled = !disabled_.isNull();
  in.normalSize = SizeOf(normal_);
  in.hoverSize = SizeOf(hover_);
  in.disabledSize = SizeOf(disabled_);
  QSize caption = fontMetrics().size(kCaptionFlags, text());
  in.caption = {caption.width(), caption.height()};
  return in;
}

// None and Normal both give normal_.
const QImage& CFlatBitmapButton::Bitmap(ButtonBitmap which) const {
  switch (which) {
    case ButtonBitmap::Hover: return hover_;
    case ButtonBitmap::Disabled: return disabled_;
    default: return normal_;
  }
}

// Full-bitmap use takes the bitmap's size exactly. Otherwise, for example, a 40 by 13 caption
// beside a 16 by 16 bitmap (align 1) gives content 61 by 16, a hint of 73 by 24, and 75 by 24 once
// the minimum width for a captioned button applies.
QSize CFlatBitmapButton::sizeHint() const {
  if (m_bFullBitmap && !normal_.isNull()) return normal_.size();
  QSize caption = fontMetrics().size(kCaptionFlags, text());
  QSize bitmap = normal_.size();
  // The gap is kept only when both a bitmap and a caption are shown.
  int gap = !normal_.isNull() && !text().isEmpty() ? 5 : 0;
  QSize content = align_ >= 2 ? QSize(std::max(caption.width(), bitmap.width()), caption.height() + gap + bitmap.height())
                              : QSize(caption.width() + gap + bitmap.width(), std::max(caption.height(), bitmap.height()));
  // Room for the 5- and 2-pixel insets, the edge and the pressed shift.
  QSize hint = content + QSize(2 * 5 + 2, 2 * 2 + 4);
  if (!text().isEmpty()) hint.setWidth(std::max(hint.width(), 75));
  return hint;
}

// ---- Events ----------------------------------------------------------------------------

void CFlatBitmapButton::Apply(FlatButtonState::Effect effect) {
  // FlatButtonState decides both effects; the widget only carries them out.
  if (effect.takeFocus) setFocus(Qt::MouseFocusReason);
  if (effect.repaint) update();
}

void CFlatBitmapButton::enterEvent(QEnterEvent* event) {
  // The button state is passed on entry as well, so the state can tell a pointer coming back while
  // still pressed.
  Apply(state_.MouseMove(true, event->buttons() & Qt::LeftButton));
  QPushButton::enterEvent(event);
}

void CFlatBitmapButton::leaveEvent(QEvent* event) {
  Apply(state_.MouseMove(false, false));
  QPushButton::leaveEvent(event);
}

void CFlatBitmapButton::mouseMoveEvent(QMouseEvent* event) {
  // While the left button is held, moves keep arriving after the pointer leaves the button, so
  // each one tests whether it is still inside.
  Apply(state_.MouseMove(rect().contains(event->position().toPoint()), event->buttons() & Qt::LeftButton));
  QPushButton::mouseMoveEvent(event);
}

void CFlatBitmapButton::mousePressEvent(QMouseEvent* event) {
  // Only the left button reaches the state; other buttons go straight to QPushButton.
  if (event->button() == Qt::LeftButton) Apply(state_.LButtonDown(hasFocus()));
  QPushButton::mousePressEvent(event);
}

void CFlatBitmapButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Apply(state_.LButtonUp(hasFocus()));
  QPushButton::mouseReleaseEvent(event);  // clicks when released over the button
}

void CFlatBitmapButton::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Apply(state_.LButtonDblClk(hasFocus()));
  QPushButton::mousePressEvent(event);  // the second click clicks too, on its release
}

void CFlatBitmapButton::focusInEvent(QFocusEvent* event) {
  Apply(state_.SetFocus());
  QPushButton::focusInEvent(event);
}

void CFlatBitmapButton::focusOutEvent(QFocusEvent* event) {
  Apply(state_.KillFocus());
  QPushButton::focusOutEvent(event);
}

// ---- Painting --------------------------------------------------------------------------

void CFlatBitmapButton::paintEvent(QPaintEvent*) {
  // Layers are drawn in this order: edge, bitmap, then the second edge over the bitmap, and the
  // caption last on top of all.
  QPainter p(this);
  FlatButtonLook look = LookOfButton(state_, Input());
  if (look.drawEdge) DrawButtonEdge(p, rect(), look.edge);
  if (look.bitmap != ButtonBitmap::None)
    p.drawImage(ToQRect(look.placement.target), Bitmap(look.bitmap), ToQRect(look.placement.source));
  if (look.edgeAgain) DrawButtonEdge(p, rect(), look.edgeAfterBitmap);
  if (text().isEmpty()) return;
  QRect caption = ToQRect(look.caption.rect);
  int flags = AlignFlags(look.caption) | kCaptionFlags;
  // Disabled captions are drawn twice: highlight one pixel down and right, then shadow at the true
  // place, giving an engraved look.
  if (look.embossed) {
    p.setPen(ToQColor(kSysButtonHighlight));
    p.drawText(caption.translated(1, 1), flags, text());
    p.setPen(ToQColor(kSysButtonShadow));
  } else {
    p.setPen(ToQColor(look.textColor));
  }
  p.drawText(caption, flags, text());
}

namespace {

// Leaves clicked unconnected: MakeOk ties it to accept, while MakeOkCancel leaves it to the
// dialog.
CFlatBitmapButton* MakeOkButton(QDialog* dialog) {
  auto* ok = new CFlatBitmapButton(QStringLiteral("OK"), dialog);
  ok->SetBitmaps(Artwork::ButtonOk);
  ok->SetAlign(1);
  ok->setDefault(true);
  return ok;
}

}  // namespace

CFlatBitmapButton* MakeOk(QDialog* dialog) {
  CFlatBitmapButton* ok = MakeOkButton(dialog);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  return ok;
}

QHBoxLayout* MakeOkRow(QDialog* dialog) {
  // The row has no parent; the caller must put it into the dialog's layout.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(MakeOk(dialog));
  return row;
}

DialogButtons MakeOkCancel(QDialog* dialog) {
  DialogButtons b;
  // Cancel rejects the dialog; OK gets no connection here.
  b.ok = MakeOkButton(dialog);
  b.cancel = new CFlatBitmapButton(QStringLiteral("Cancel"), dialog);
  b.cancel->SetBitmaps(Artwork::ButtonCancel);
  b.cancel->SetAlign(1);
  QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  b.row = new QHBoxLayout;
  b.row->addStretch(1);
  b.row->addWidget(b.ok);
  b.row->addWidget(b.cancel);
  return b;
}

}  // namespace ostrel
