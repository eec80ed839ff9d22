// The console's message boxes and questions (UI thread only), captioned
// with the product name and holding plain text, and how every dialog of the
// console runs. Every one of them opens above the notes and the history
// window, which may stay on top of everything, and takes the keyboard; the
// error box of a failed user command adds "Error Code = %d" on a second
// line.
#pragma once

#include <QMessageBox>
#include <string_view>

class QWidget;

namespace ostrel {

inline constexpr char kProductName[] = "Ostrel";

// Puts a box, question or dialog that is about to show above the notes.
void PutAboveNotes(QWidget& box);
// Runs the box or dialog above the notes with the keyboard; its result. The
// window it was over has the keyboard back afterwards (desktopfocus.h).
int ExecAboveNotes(QDialog& box);
// A box of the product, run as above; the button chosen. A window-modal box
// leaves the windows it is not over live (the tray, the other notes).
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::StandardButton byDefault = QMessageBox::NoButton,
                                           Qt::WindowModality modality = Qt::ApplicationModal);

void ShowErrorBox(std::string_view message, int code, QWidget* parent = nullptr);

}  // namespace ostrel
