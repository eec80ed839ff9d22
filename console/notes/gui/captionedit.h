// CCaptionEdit: the in-place editor of a note's title over its caption.
// Enter or Tab ends the editing, and so does the focus leaving it; either
// way the note window hears once that it is done.
#pragma once

#include <QLineEdit>

namespace ostrel {

class CCaptionEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CCaptionEdit(QWidget* parent = nullptr);

  // Shows the edit with the text, all of it selected, and takes the focus.
  void StartEditing(const QString& text);
  // Hides the edit; the first call after StartEditing says it is done.
  void EndEditing();
  bool Editing() const { return editing_; }
  // Bold Times New Roman, 10 points.
  void SetCaptionFont();

 signals:
  void editingDone();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  bool editing_ = false;
};

}  // namespace ostrel
