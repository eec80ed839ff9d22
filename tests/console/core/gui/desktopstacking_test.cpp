// Where the console's windows stand, on the offscreen screen: what the
// window manager is told follows the console's keyboard. (What window
// managers make of it is looked at on a virtual display: tests/lan/look.py.)
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include "console/core/gui/desktopstacking.h"
#include "qtapp.h"

namespace ostrel {
namespace {

bool OnTop(const QWidget& w) { return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// The desktop says the console has the keyboard, or another program has it.
void KeyboardIn(bool console) {
  QMetaObject::invokeMethod(qApp, "applicationStateChanged", Qt::DirectConnection,
                            Q_ARG(Qt::ApplicationState, console ? Qt::ApplicationActive : Qt::ApplicationInactive));
}

// A dialog stands above the notes, those that stay on top included, while
// the console has the keyboard, and back among ordinary windows, still
// shown, while another program has it: above the console, not above the
// other programs. A tool window keeps its own choice either way.
TEST(DesktopStanding, DialogsStayOnTopOnlyWhileTheConsoleHasTheKeyboard) {
  testing::App();
  QWidget main;
  StandAsMain(main);
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QWidget note(nullptr, Qt::Tool);
  StandAsTool(note);
  SetStaysOnTop(note, true);
  note.show();
  QDialog dialog(&main);
  StandAsDialog(dialog);
  dialog.show();
  ASSERT_TRUE(testing::ProcessUntil([&] { return dialog.isVisible(); }));
  EXPECT_TRUE(OnTop(dialog));
  EXPECT_TRUE(HintsFor(WindowStanding::Dialog, false).above);

  KeyboardIn(false);
  EXPECT_FALSE(OnTop(dialog));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(OnTop(note));
  KeyboardIn(true);
  EXPECT_TRUE(OnTop(dialog));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(OnTop(note));
}

}  // namespace
}  // namespace ostrel
