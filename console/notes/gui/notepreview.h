// The note's look as the appearance dialog and the "New Note" page show and
// change it: the preview (the frame colour all round, the body's colour
// inside, "Title" in the title-text colour), where a click on a part offers
// that part's colour in the colour dialog, and the nine preset buttons.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "console/notes/notepresets.h"

class QGridLayout;

namespace ostrel {

class CNotePreview : public QWidget {
  Q_OBJECT

 public:
  explicit CNotePreview(QWidget* parent = nullptr);

  const NoteColors& Colors() const { return colors_; }
  void SetColors(const NoteColors& colors);
  // The colour dialog; none when cancelled. Tests answer it.
  std::function<std::optional<ColorRef>(ColorRef start)> m_pickColor;
  // A click at a point of the preview: that part's colour is offered.
  void ClickAt(QPoint at);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  NoteColors colors_;
};

// The nine preset buttons in a grid of three rows, each showing its set of
// colours; a click puts the set into the preview. The buttons are in the
// presets' order, and one stop of Tab with the arrows between them.
QGridLayout* MakePresetButtons(QWidget* parent, CNotePreview* preview);

}  // namespace ostrel
