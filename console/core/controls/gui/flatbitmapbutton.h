// CFlatBitmapButton: the console's push button. It lies flat until the mouse
// comes over it or it takes the focus (raised), sinks while pressed, shows a
// bitmap beside, above or below its caption (its hover bitmap while hovered
// or focused, its disabled one while disabled), an embossed caption when
// disabled, and in toolbar use fills itself with its bitmap and can stay
// latched down. It clicks like any push button: once, on a release over it.
#pragma once

#include <QImage>
#include <QPushButton>

class QDialog;
class QHBoxLayout;
#include <optional>

#include "console/core/controls/artwork.h"
#include "console/core/controls/flatbutton.h"
#include "console/core/controls/ownermenu.h"

namespace ostrel {

class CFlatBitmapButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CFlatBitmapButton(const QString& text = QString(), QWidget* parent = nullptr);

  // Toolbar use, set by the owner before the button is first drawn: the
  // bitmap fills the button from its top-left corner with no edge while
  // flat; a latched button is drawn sunken whatever its state (the owner
  // repaints after changing it).
  bool m_bFullBitmap = false;
  bool m_bLatched = false;

  // Loads the bitmaps (the hover and disabled ones only when given). With
  // count 1 the colour map is applied: the caller's entry, or light grey to
  // the button face when map is null; with count 0 nothing is mapped. False
  // when a bitmap asked for does not load.
  bool SetBitmaps(Artwork normal, std::optional<Artwork> hover = std::nullopt,
                  std::optional<Artwork> disabled = std::nullopt, const ColorSubstitution* map = nullptr,
                  int count = 0);
  // 0 bitmap right of the caption, 1 left of it, 2 above, 3 below.
  void SetAlign(int align);

  const FlatButtonState& State() const { return state_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Apply(FlatButtonState::Effect effect);
  FlatButtonInput Input() const;
  const QImage& Bitmap(ButtonBitmap which) const;

  FlatButtonState state_;
  int align_ = 0;
  QImage normal_, hover_, disabled_;
};

// A dialog's "OK" and "Cancel", each with its bitmap left of the caption,
// at the right of a row; OK is the default button and Cancel rejects the
// dialog. What OK does is the dialog's.
struct DialogButtons {
  QHBoxLayout* row = nullptr;
  CFlatBitmapButton* ok = nullptr;
  CFlatBitmapButton* cancel = nullptr;
};
DialogButtons MakeOkCancel(QDialog* dialog);
// A dialog's lone "OK", the default button, accepting the dialog.
CFlatBitmapButton* MakeOk(QDialog* dialog);
// The same at the right of a row.
QHBoxLayout* MakeOkRow(QDialog* dialog);

}  // namespace ostrel
