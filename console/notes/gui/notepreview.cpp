// The note preview and the preset buttons.
#include "console/notes/gui/notepreview.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "console/core/controls/gui/colors.h"
#include "console/core/gui/commondialogs.h"

namespace ostrel {
namespace {

// The point size of the "Title" text in the preview.
constexpr int kTitlePoints = 8;

// A preset's picture: a small note in its three colours.
QIcon PresetIcon(const NoteColors& c) {
  // The 24 by 20 frame colour fills the whole icon, the client colour sits inset 2 pixels at the
  // sides and bottom, and a title-text bar runs along the top.
  QImage image(24, 20, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(0, 0, 24, 20, ToQColor(c.frame));
  p.fillRect(2, 6, 20, 12, ToQColor(c.client));
  p.fillRect(8, 2, 8, 2, ToQColor(c.titleText));
  p.setPen(QColor(0x23, 0x38, 0x4d));
  // The outline runs along the image's last column and row.
  p.drawRect(0, 0, 23, 19);
  return QIcon(QPixmap::fromImage(image));
}

// The buttons fill this many rows, one column after another.
constexpr int kPresetRows = 3;

// The presets are one stop of the keyboard's Tab, the one last focused;
// the arrows move between them as they stand in the grid.
class PresetKeys final : public QObject {
 public:
  PresetKeys(std::vector<QPushButton*> buttons, QObject* parent) : QObject(parent), buttons_(std::move(buttons)) {
    for (QPushButton* b : buttons_) b->installEventFilter(this);
    // Until some preset has had focus, the first one is the Tab stop.
    MakeTabStop(0);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto at = std::find(buttons_.begin(), buttons_.end(), watched);
    // Events for other objects pass through untouched.
    if (at == buttons_.end()) return false;
    const int i = static_cast<int>(at - buttons_.begin());
    // Whichever preset gains focus becomes the only Tab stop, so Tab returns to the one last used.
    if (event->type() == QEvent::FocusIn) MakeTabStop(i);
    if (event->type() != QEvent::KeyPress) return false;
    const int next = Neighbour(i, static_cast<QKeyEvent*>(event)->key());
    // Keys other than the arrows pass on to the button.
    if (next < 0) return false;
    buttons_[static_cast<std::size_t>(next)]->setFocus(Qt::OtherFocusReason);
    return true;
  }

 private:
  void MakeTabStop(int i) {
    // Every other preset takes focus only by a click, so Tab skips it.
    for (std::size_t k = 0; k < buttons_.size(); ++k)
      buttons_[k]->setFocusPolicy(static_cast<int>(k) == i ? Qt::StrongFocus : Qt::ClickFocus);
  }
  // The preset beside the one at i in the arrow's direction (the grid is
  // filled column by column); the same at an edge; -1 for other keys.
  int Neighbour(int i, int key) const {
    const int count = static_cast<int>(buttons_.size());
    // Button 4 is in row 1, column 1, and Right from it gives 7. With nine buttons, Right from 8
    // gives 11, which is past the count, so focus stays on 8.
    int row = i % kPresetRows, column = i / kPresetRows;
    switch (key) {
      case Qt::Key_Up: --row; break;
      case Qt::Key_Down: ++row; break;
      case Qt::Key_Left: --column; break;
      case Qt::Key_Right: ++column; break;
      default: return -1;
    }
    const int next = column * kPresetRows + row;
    return row < 0 || row >= kPresetRows || column < 0 || next >= count ? i : next;
  }

  std::vector<QPushButton*> buttons_;
};

}  // namespace

CNotePreview::CNotePreview(QWidget* parent) : QWidget(parent) {
  setFixedSize(kPreviewSize.width, kPreviewSize.height);
  // The whole preview is the colours' place: the hand over all of it.
  setCursor(Qt::PointingHandCursor);
  // The default picker opens the colour dialog and returns nothing when it is cancelled.
  m_pickColor = [this](ColorRef start) -> std::optional<ColorRef> {
    std::optional<QColor> chosen = AskColor(this, ToQColor(start));
    if (!chosen) return std::nullopt;
    return FromQColor(*chosen);
  };
}

void CNotePreview::SetColors(const NoteColors& colors) {
  colors_ = colors;
  update();
}

void CNotePreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(colors_.frame));
  // The client area fills kPreviewClient, and the frame colour shows around it.
  const Rect& c = kPreviewClient;
  p.fillRect(QRect(c.left, c.top, c.Width(), c.Height()), ToQColor(colors_.client));
  QFont font("Tahoma");
  font.setPointSize(kTitlePoints);
  font.setWeight(QFont::DemiBold);
  p.setFont(font);
  p.setPen(ToQColor(colors_.titleText));
  // drawText takes a baseline, so the ascent is added to place the text's top at kPreviewTitleAt.
  p.drawText(QPoint(kPreviewTitleAt.x, kPreviewTitleAt.y + QFontMetrics(font).ascent()), "Title");
}

void CNotePreview::ClickAt(QPoint at) {
  PreviewPart part = PreviewPartAt({at.x(), at.y()});
  if (part == PreviewPart::None || !m_pickColor) return;
  // ColorOf gives a reference into colors_, so the chosen colour is written straight into it. A
  // cancelled dialog leaves it as it was.
  ColorRef& colour = ColorOf(colors_, part);
  if (std::optional<ColorRef> chosen = m_pickColor(colour)) colour = *chosen;
  update();
}

void CNotePreview::mousePressEvent(QMouseEvent* event) {
  // Only a left press offers a colour.
  if (event->button() == Qt::LeftButton) ClickAt(event->position().toPoint());
}

QGridLayout* MakePresetButtons(QWidget* parent, CNotePreview* preview) {
  // The grid is returned unattached, for the caller to place, while the buttons belong to parent.
  auto* grid = new QGridLayout;
  grid->setSpacing(4);
  std::vector<QPushButton*> buttons;
  for (std::size_t i = 0; i < kNotePresets.size(); ++i) {
    auto* button = new QPushButton(parent);
    buttons.push_back(button);
    button->setIcon(PresetIcon(kNotePresets[i]));
    button->setIconSize(QSize(24, 20));
    button->setFixedSize(32, 28);
    // The names count from 1: preset1, preset2 and onward.
    button->setObjectName(QString("preset%1").arg(i + 1));
    // Each button captures its own index and puts that preset's colours into the preview.
    QObject::connect(button, &QPushButton::clicked, preview, [preview, i] { preview->SetColors(kNotePresets[i]); });
    // Index 4 goes to row 1, column 1: the same column-by-column order that Neighbour assumes.
    grid->addWidget(button, static_cast<int>(i) % kPresetRows, static_cast<int>(i) / kPresetRows);
  }
  // The key handler is owned by parent, and no pointer to it is kept.
  new PresetKeys(std::move(buttons), parent);
  return grid;
}

}  // namespace ostrel
