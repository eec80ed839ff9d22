// The note window's formatting toolbar: twelve flat buttons drawn on the
// note's frame colour, the face and size lists, and their tips. It sends
// its commands to the note window and shows the state of the selection it
// is told (pressed buttons, face, size).
#pragma once

#include <QWidget>
#include <map>

#include "console/core/colorref.h"

class QComboBox;

namespace ostrel {

class CFlatBitmapButton;

class CNoteToolbar : public QWidget {
  Q_OBJECT

 public:
  // The buttons' height; the strip is this plus the frame above and below.
  static constexpr int kHeight = 22;

  CNoteToolbar(ColorRef frameColor, QWidget* parent);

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

 signals:
  void command(unsigned id);
  void faceChosen(const QString& face);
  void sizeChosen(int points);

 private:
  void AddButton(unsigned id, int x, const char* tip, ColorRef frameColor);

  std::map<unsigned, CFlatBitmapButton*> buttons_;
  QComboBox* face_ = nullptr;
  QComboBox* size_ = nullptr;
};

}  // namespace ostrel
