// The desktop's colour and file dialogs, run as the console's own dialogs
// are: above the notes, with the keyboard, giving it back as they close.
#pragma once

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

namespace ostrel {

// The colour chosen; none when cancelled.
std::optional<QColor> AskColor(QWidget* parent, const QColor& start);
// A file name to save as; empty when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& caption);

}  // namespace ostrel
