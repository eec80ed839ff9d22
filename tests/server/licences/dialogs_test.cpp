/*
 * Tests the tray dialogs' logic apart from any window: the password-change dialog and its
 * command-line form, the alert-settings dialog and its command-line form, how open dialogs and
 * message boxes gate the tray menu, and the background database update. PasswordDialogTest starts
 * each test with a password file for the built-in account and keeps its original bytes, so a
 * refused change can be checked to leave the file untouched. Outcomes are plain structs telling
 * whether the dialog closes, which field to clear and which box to show.
 */
#include "server/dialogs.h"
#include "server/traystate.h"

#include <sstream>

#include "licence_fixture.h"
#include "platform/descrypt.h"
#include "server/cmdline.h"

namespace ostrel::server {
namespace {

using namespace testing;
using Field = PasswordOutcome::Field;

class PasswordDialogTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    SetAdminAccount(kAccount);
    ASSERT_EQ(CreatePasswordFile("passwd", "Administrator", "qorbe"), 0);
    // Kept so the refused changes below can be checked to leave the file unchanged.
    original = Slurp("passwd");
  }
  std::string original;
};

TEST_F(PasswordDialogTest, OkTable) {
  // A wrong current password keeps the dialog open, clears the current field and writes exactly
  // one line to the server log.
  PasswordOutcome wrong = ConfigPasswordOk("nope", "abc", "abc");
  EXPECT_FALSE(wrong.close);
  EXPECT_EQ(wrong.clear, Field::Current);
  EXPECT_EQ(wrong.box->text, "Password specified is incorrect");
  std::string log = logText(Log::Server);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_NE(log.find("> - Password specified is incorrect\n"), std::string::npos);

  PasswordOutcome differ = ConfigPasswordOk("qorbe", "abc", "abd");
  EXPECT_FALSE(differ.close);
  EXPECT_EQ(differ.clear, Field::Confirm);
  EXPECT_EQ(differ.box->text,
            "The passwords you typed don't match. Please type and confirm the\npassword again.");
  // An empty new password clears the new field; after these three refusals the file still holds
  // its original bytes.
  PasswordOutcome empty = ConfigPasswordOk("qorbe", "", "");
  EXPECT_FALSE(empty.close);
  EXPECT_EQ(empty.clear, Field::New);
  EXPECT_EQ(Slurp("passwd"), original);

  // Only 8 characters count, as the edits take no more.
  PasswordOutcome done = ConfigPasswordOk("qorbe", "newpass12XYZ", "newpass12");
  EXPECT_TRUE(done.close);
  EXPECT_EQ(done.box->icon, BoxIcon::Information);
  EXPECT_EQ(done.box->text, "Password changed successfully");
  EXPECT_EQ(ValidateUserPassword("passwd", "Administrator", *DesCrypt("newpass1", "JX")), 1);
  EXPECT_NE(logText(Log::Server).find("> - Password changed successfully\n"), std::string::npos);
  // Neither the old nor the new password may appear in the server or error log.
  std::string all = logText(Log::Server) + logText(Log::Error);
  EXPECT_EQ(all.find("newpass"), std::string::npos);
  EXPECT_EQ(all.find("qorbe"), std::string::npos);
}

TEST_F(PasswordDialogTest, DamagedFileMessages) {
  // The file now holds only another user, so the administrator's entry is not found and the box
  // reports a corrupted file.
  ASSERT_EQ(CreatePasswordFile("passwd", "Someone", "qorbe"), 0);
  PasswordOutcome notFound = ConfigPasswordOk("qorbe", "a", "a");
  EXPECT_EQ(notFound.box->text, "Password file is corrupted");
  EXPECT_NE(logText(Log::Error).find(":Password file is corrupted:Administrator:"), std::string::npos);
  ::unlink("passwd");
  // With no file at all the message differs from the not-found case.
  EXPECT_EQ(ConfigPasswordOk("qorbe", "a", "a").box->text, "Error in password validation");
}

TEST_F(PasswordDialogTest, CommandLineForm) {
  // The form reads the current, new and confirming password as three lines.
  std::stringstream in("qorbe\nfresh\nfresh\n"), out;
  EXPECT_EQ(ConfigurePasswordForm(in, out, false), 0);
  EXPECT_NE(out.str().find("Password changed successfully"), std::string::npos);
  // The new password is not echoed to the output.
  EXPECT_EQ(out.str().find("fresh"), std::string::npos);
  std::stringstream in2("fresh\n123456789\n123456789\n"), out2;
  EXPECT_EQ(ConfigurePasswordForm(in2, out2, false), 1);  // longer than the dialog allows
  std::stringstream in3("wrong\na\na\n"), out3;
  EXPECT_EQ(ConfigurePasswordForm(in3, out3, false), 1);
  EXPECT_NE(out3.str().find("Password specified is incorrect"), std::string::npos);
  std::stringstream in4("fresh\n"), out4;
  EXPECT_EQ(ConfigurePasswordForm(in4, out4, false), 1);  // input ends early
  // None of the refused attempts changed the stored password.
  EXPECT_EQ(ValidateUserPassword("passwd", "Administrator", *DesCrypt("fresh", "JX")), 1);
}

TEST_F(PasswordDialogTest, AlertDialogAndItsCommandLineForm) {
  // With no settings file the dialog cannot open and shows a read error.
  EXPECT_FALSE(OpenAlertDialog().ok);  // no settings file yet
  EXPECT_EQ(OpenAlertDialog().box->text, "Error Reading Alert Information");
  // The form in a fresh folder: the file is made with its defaults, then
  // takes the names.
  std::stringstream out;
  // In a fresh folder the form first creates the file with its defaults, then stores the names.
  EXPECT_EQ(ConfigureAlertsForm("pc1;pc2", out), 0);
  AlertOpenOutcome fresh = OpenAlertDialog();
  ASSERT_TRUE(fresh.ok);
  EXPECT_EQ(fresh.fields.noteRecipients, "pc1;pc2");
  EXPECT_EQ(fresh.fields.mailType, 0u);
  EXPECT_FALSE(fresh.fields.smtpServer.empty());
  ASSERT_EQ(CreateAlertInfoFile("alerts"), 0);
  AlertOpenOutcome opened = OpenAlertDialog();
  ASSERT_TRUE(opened.ok);
  AlertInfo fields = opened.fields;
  fields.noteRecipients = "";
  // An empty note-recipient field is refused, and the dialog stays open.
  AlertOkOutcome failed = ConfigAlertOk(fields);
  EXPECT_FALSE(failed.close);  // kept open to correct the entry
  EXPECT_EQ(failed.box->text, "Error Updating Alert Information");
  EXPECT_EQ(ConfigureAlertsForm("pc1;pc2", out), 0);
  EXPECT_EQ(OpenAlertDialog().fields.noteRecipients, "pc1;pc2");
  // An empty recipient list is refused by the form and reported as 1.
  EXPECT_EQ(ConfigureAlertsForm("", out), 1);
  EXPECT_EQ(ConfigureAlertsForm("caf\xc3\xa9", out), 0);  // typed as UTF-8, stored as Windows-1252
  EXPECT_EQ(OpenAlertDialog().fields.noteRecipients, "caf\xe9");
}

TEST(TrayState, DialogsAndBoxesAreCounted) {
  TrayState s;
  // The menu is allowed only while no dialog or box is open.
  EXPECT_TRUE(s.menuAllowed());
  EXPECT_FALSE(s.frontOnLeftClick());
  EXPECT_TRUE(s.beginDialog(TrayState::Alerts));
  EXPECT_FALSE(s.beginDialog(TrayState::Alerts));  // open once: brought to the front instead
  EXPECT_FALSE(s.menuAllowed());
  EXPECT_EQ(s.frontOnLeftClick(), TrayState::Alerts);
  // The right click takes the most recently opened dialog other than the alert dialog; the left
  // click takes the most recent of all.
  EXPECT_FALSE(s.frontOnRightClick());  // with only the alert dialog up, a right click does nothing
  EXPECT_TRUE(s.beginDialog(TrayState::About));
  EXPECT_TRUE(s.beginDialog(TrayState::Password));
  EXPECT_EQ(s.frontOnLeftClick(), TrayState::Password);
  EXPECT_EQ(s.frontOnRightClick(), TrayState::Password);
  s.endDialog(TrayState::Password);
  EXPECT_EQ(s.frontOnRightClick(), TrayState::About);
  // A box shown from a dialog and closed again leaves the dialog counted.
  s.beginBox();
  s.endBox();
  s.endDialog(TrayState::About);
  EXPECT_FALSE(s.menuAllowed());
  s.endDialog(TrayState::Alerts);
  EXPECT_TRUE(s.menuAllowed());
  // Boxes nest: each beginBox needs its own endBox before the menu is allowed again.
  s.beginBox();
  s.beginBox();
  s.endBox();
  EXPECT_FALSE(s.menuAllowed());
  s.endBox();
  EXPECT_TRUE(s.menuAllowed());
}

TEST(DatabaseUpdate, OneAtATimeOffTheCallersThread) {
  std::mutex gate;
  gate.lock();
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};
  DatabaseUpdate update([&] {
    std::lock_guard<std::mutex> wait(gate);
    ++runs;
  });
  // The callback passed to start runs when the work ends, and sets done.
  EXPECT_TRUE(update.start([&] { done = true; }));
  EXPECT_TRUE(update.running());
  EXPECT_FALSE(update.start({}));  // the menu item is disabled meanwhile
  gate.unlock();
  while (!done) std::this_thread::yield();
  // Once the first run has finished, a new one may start; two runs in total.
  EXPECT_TRUE(update.start({}));
  while (update.running()) std::this_thread::yield();
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace ostrel::server
