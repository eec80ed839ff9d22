// The note window's formatting toolbar: twelve flat buttons drawn on the
// note's frame colour, the face and size lists, and their tips. It sends
// its commands to the note window and shows the state of the selection it
// is told (pressed buttons, face, size). On a note too narrow for all of
// it, an extension button at its right end lists what does not fit, as
// toolbars do, so that every command stays within reach at any width.
#pragma once

#include <QWidget>
#include <map>
#include <memory>

#include "console/core/colorref.h"

class QComboBox;
class QMenu;
class QToolButton;

namespace ostrel {

class CFlatBitmapButton;

class CNoteToolbar : public QWidget {
  Q_OBJECT

 public:
  // The buttons' height; the strip is this plus the frame above and below.
  static constexpr int kHeight = 22;

  CNoteToolbar(ColorRef frameColor, QWidget* parent);
  ~CNoteToolbar() override;

  // Shows a button pressed (latched) or not.
  void SetPressed(unsigned id, bool pressed);
  bool Pressed(unsigned id) const;
  // Selects the face when the list holds it and shows another; the size
  // when it is 1 to 100.
  void ShowFace(const QString& face);
  void ShowSize(int points);
  CFlatBitmapButton* Button(unsigned id) const;
  QComboBox* FaceList() const { return face_; }
  QComboBox* SizeList() const { return size_; }
  // Shown while something does not fit; its menu, filled as it opens,
  // holds what is hidden.
  QToolButton* Extension() const { return extension_; }
  QMenu* ExtensionMenu() const { return menu_.get(); }
  void FillExtensionMenu();

 signals:
  void command(unsigned id);
  void faceChosen(const QString& face);
  void sizeChosen(int points);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Hides what lies past the right edge and shows the extension for it.
  void Fit();

  std::map<unsigned, CFlatBitmapButton*> buttons_;
  QComboBox* face_ = nullptr;
  QComboBox* size_ = nullptr;
  QToolButton* extension_ = nullptr;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace ostrel
