// The tray's dialogs once under the offscreen platform: the widgets carry
// the texts to the dialog logic and act on its answer.
#include "server/tray/adminwindows.h"

#include <QApplication>
#include <cstdlib>

#include "platform/descrypt.h"
#include "server/trayloader.h"
#include "server/usrinfo.h"
#include "server_fixture.h"
#include "trayapp.h"

namespace ostrel::server {
namespace {

using testing::App;
using testing::ServerDirTest;
using testing::Slurp;

// Each test has an application object and a password file in the scratch directory holding the
// administrator with "qorbe". The boxes the dialogs would show are recorded instead of displayed.
class TrayDialogTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    App();
    SetAdminAccount({"Administrator", "qorbe", "JX"});
    ASSERT_EQ(CreatePasswordFile("passwd", "Administrator", "qorbe"), 0);
  }
  std::vector<Box> boxes;
  ShowBox record = [this](const Box& b) { boxes.push_back(b); };
};

TEST_F(TrayDialogTest, PasswordDialog) {
  PasswordDialog dialog(record, ServerTrayHost());
  dialog.show();
  EXPECT_EQ(dialog.current()->maxLength(), 8);
  EXPECT_EQ(dialog.current()->echoMode(), QLineEdit::Password);
  // A wrong current password gives one box, clears the current field, and keeps the dialog open.
  dialog.current()->setText("wrong");
  dialog.newPassword()->setText("abc");
  dialog.confirm()->setText("abc");
  dialog.ok();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Password specified is incorrect");
  EXPECT_TRUE(dialog.current()->text().isEmpty());
  EXPECT_TRUE(dialog.isVisible());
  dialog.current()->setText("qorbe");
  // A confirmation that differs clears only the confirm field, and the new password stays entered.
  dialog.confirm()->setText("abd");
  dialog.ok();
  EXPECT_TRUE(dialog.confirm()->text().isEmpty());
  EXPECT_EQ(dialog.newPassword()->text(), "abc");
  dialog.confirm()->setText("abc");
  dialog.ok();
  EXPECT_EQ(boxes.back().text, "Password changed successfully");
  EXPECT_FALSE(dialog.isVisible());
  // The file now holds "abc", checked in its DesCrypt form under "JX".
  EXPECT_EQ(ValidateUserPassword("passwd", "Administrator", *DesCrypt("abc", "JX")), 1);
}

TEST_F(TrayDialogTest, AlertDialog) {
  AlertDialog dialog(record, ServerTrayHost());
  // There is no alerts file yet, so loading fails with a box.
  EXPECT_FALSE(dialog.load());  // no "alerts" yet
  EXPECT_EQ(boxes.back().text, "Error Reading Alert Information");
  ASSERT_EQ(CreateAlertInfoFile("alerts"), 0);
  boxes.clear();
  ASSERT_TRUE(dialog.load());
  dialog.show();
  EXPECT_FALSE(dialog.smtpServer()->isEnabled());
  // With the note recipients empty, the update is refused and the dialog stays open.
  dialog.noteRecipients()->clear();
  dialog.ok();
  EXPECT_EQ(boxes.back().text, "Error Updating Alert Information");
  EXPECT_TRUE(dialog.isVisible());  // kept open to correct the entry
  // The é entered as UTF-8 is stored in the file as the single byte 0xE9.
  dialog.noteRecipients()->setText(QString::fromUtf8("pc1;caf\xc3\xa9"));
  dialog.ok();
  EXPECT_FALSE(dialog.isVisible());
  AlertInfo info;
  ASSERT_EQ(ReadFromAlertInfoFile("alerts", info), 0);
  EXPECT_EQ(info.noteRecipients, "pc1;caf\xe9");
}

}  // namespace
}  // namespace ostrel::server
