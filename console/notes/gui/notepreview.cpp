// The note preview and the preset buttons.
#include "console/notes/gui/notepreview.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "console/core/controls/gui/colors.h"
#include "console/core/gui/commondialogs.h"

namespace ostrel {
namespace {

constexpr int kTitlePoints = 8;

// A preset's picture: a small note in its three colours.
QIcon PresetIcon(const NoteColors& c) {
  QImage image(24, 20, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(0, 0, 24, 20, ToQColor(c.frame));
  p.fillRect(2, 6, 20, 12, ToQColor(c.client));
  p.fillRect(8, 2, 8, 2, ToQColor(c.titleText));
  p.setPen(QColor(0x23, 0x38, 0x4d));
  p.drawRect(0, 0, 23, 19);
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

CNotePreview::CNotePreview(QWidget* parent) : QWidget(parent) {
  setFixedSize(kPreviewSize.width, kPreviewSize.height);
  // The whole preview is the colours' place: the hand over all of it.
  setCursor(Qt::PointingHandCursor);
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
  const Rect& c = kPreviewClient;
  p.fillRect(QRect(c.left, c.top, c.Width(), c.Height()), ToQColor(colors_.client));
  QFont font("Tahoma");
  font.setPointSize(kTitlePoints);
  font.setWeight(QFont::DemiBold);
  p.setFont(font);
  p.setPen(ToQColor(colors_.titleText));
  p.drawText(QPoint(kPreviewTitleAt.x, kPreviewTitleAt.y + QFontMetrics(font).ascent()), "Title");
}

void CNotePreview::ClickAt(QPoint at) {
  PreviewPart part = PreviewPartAt({at.x(), at.y()});
  if (part == PreviewPart::None || !m_pickColor) return;
  ColorRef& colour = ColorOf(colors_, part);
  if (std::optional<ColorRef> chosen = m_pickColor(colour)) colour = *chosen;
  update();
}

void CNotePreview::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ClickAt(event->position().toPoint());
}

QGridLayout* MakePresetButtons(QWidget* parent, CNotePreview* preview) {
  auto* grid = new QGridLayout;
  grid->setSpacing(4);
  for (std::size_t i = 0; i < kNotePresets.size(); ++i) {
    auto* button = new QPushButton(parent);
    button->setIcon(PresetIcon(kNotePresets[i]));
    button->setIconSize(QSize(24, 20));
    button->setFixedSize(32, 28);
    button->setObjectName(QString("preset%1").arg(i + 1));
    QObject::connect(button, &QPushButton::clicked, preview, [preview, i] { preview->SetColors(kNotePresets[i]); });
    grid->addWidget(button, static_cast<int>(i % 3), static_cast<int>(i / 3));
  }
  return grid;
}

}  // namespace ostrel
