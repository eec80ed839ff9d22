// Giving the keyboard to one of the console's windows, on every window
// manager. Qt's request is an application's, which window managers may
// refuse to keep programs from stealing the keyboard: openbox refuses it
// for a note made from the tray's menu, and xfwm4 hands a closed dialog's
// keyboard to the main window whatever the dialog's opener asks. A window
// that does not have the keyboard a moment after its request asks again
// the way a pager does (desktop's x11desktop.h), which every EWMH window
// manager obeys; the console asks so only for what the user just did.
#pragma once

class QWidget;

namespace ostrel {

// The window comes to the front and takes the keyboard: a note the user
// made, a dialog that opened.
void TakeKeyboard(QWidget& window);

// Once a dialog or box has closed: the window it was over (its opener)
// takes the keyboard back, a dialog still open included, unless it is gone
// or minimised.
void GiveKeyboardBack(QWidget* over);

}  // namespace ostrel
