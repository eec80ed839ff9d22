// The caption's title editor.
#include "console/notes/gui/captionedit.h"

#include <QKeyEvent>
#include <utility>

#include "console/core/gui/cp1252validator.h"

namespace ostrel {

CCaptionEdit::CCaptionEdit(QWidget* parent) : QLineEdit(parent) {
  // A title is stored as Windows-1252.
  setValidator(new Cp1252Validator(this));
  setFrame(false);
  hide();
}

void CCaptionEdit::SetCaptionFont() {
  QFont font("Times New Roman");
  font.setPointSize(10);
  font.setBold(true);
  setFont(font);
}

void CCaptionEdit::StartEditing(const QString& text) {
  setText(text);
  selectAll();
  editing_ = true;
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

void CCaptionEdit::EndEditing() {
  hide();
  if (!std::exchange(editing_, false)) return;
  emit editingDone();
}

void CCaptionEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab) {
    EndEditing();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// Tab reaches keyPressEvent only when the focus chain does not take it.
bool CCaptionEdit::focusNextPrevChild(bool) { return false; }

void CCaptionEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  EndEditing();
}

}  // namespace ostrel
