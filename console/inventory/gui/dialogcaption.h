// The caption line of the licence dialogs: plain text in a 9-point medium
// font, above the fields.
#pragma once

#include <QFont>
#include <QLabel>

namespace ostrel {

inline QLabel* CaptionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Product names come from other machines: never markup.
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPointSize(9);
  font.setWeight(QFont::Medium);
  label->setFont(font);
  return label;
}

}  // namespace ostrel
