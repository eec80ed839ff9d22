// The splash, About and login windows on the offscreen screen.
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "console/app/aboutdlg.h"
#include "console/app/logindlg.h"
#include "console/app/splashdlg.h"
#include "platform/version.h"
#include "qtapp.h"

namespace ostrel {
namespace {

TEST(SplashWindow, ShowsTheProductPictureAndIgnoresClicks) {
  // Each test sets up the application with testing::App() before it makes a window.
  testing::App();
  CSplashDlg splash;
  splash.show();
  auto* picture = splash.findChild<QLabel*>();
  ASSERT_NE(picture, nullptr);
  // The splash is expected to hold a QLabel whose picture is 580 by 330.
  EXPECT_EQ(picture->pixmap().size(), QSize(580, 330));
  QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseDClick(&splash, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(splash.isVisible());
}

// Gives each About test the same maker contact, whose company, telephone and email the window
// shows.
class AboutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::App();
    contact.company = "Example Works";
    contact.telephone = "+00 555 0100";
    contact.email = "contact@example.org";
  }
  MakerContact contact;
};

TEST_F(AboutWindow, EmailLineOpensTheMailClientAndCloses) {
  CContactAboutDlg about(contact);
  QList<QUrl> opened;
  std::vector<std::string> errors;
  // m_openUrl and m_showError are replaced so that nothing outside the process opens; the lambdas
  // record what the window asked for.
  about.m_openUrl = [&opened](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  about.m_showError = [&errors](const char* message) { errors.push_back(message); };
  QStringList lines;
  // Gathers every label's text, so the lines are checked whatever order the layout puts them in.
  for (QLabel* label : about.findChildren<QLabel*>()) lines << label->text();
  EXPECT_TRUE(lines.contains("Ostrel"));
  EXPECT_TRUE(lines.contains(QStringLiteral("Version ") + kOstrelVersion));
  EXPECT_TRUE(lines.contains("Example Works"));
  EXPECT_TRUE(lines.contains("Tel: +00 555 0100"));
  ASSERT_NE(about.EmailLine(), nullptr);
  EXPECT_EQ(about.EmailLine()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(about.EmailLine()->palette().color(QPalette::WindowText), QColor(0, 0, 255));

  about.show();
  // One click on the email line must open exactly one mailto: address and close the window with
  // result 0.
  QTest::mouseClick(about.EmailLine(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toString(), "mailto:contact@example.org");
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.result(), 0);
}

TEST_F(AboutWindow, AFailedMailClientIsReported) {
  CContactAboutDlg about(contact);
  std::vector<std::string> errors;
  // An opener that returns false stands for a mail client that could not start.
  about.m_openUrl = [](const QUrl&) { return false; };
  about.m_showError = [&errors](const char* message) { errors.push_back(message); };
  about.show();
  // SendMail is called directly, since the failure path needs no click.
  about.SendMail();
  EXPECT_EQ(errors, std::vector<std::string>{"Failed to load your default mail client!"});
  EXPECT_FALSE(about.isVisible());
}

TEST(LoginDialog, EightCharactersTakenOnce) {
  testing::App();
  CLoginDlg login;
  login.show();
  // Nine digits are typed, and only the first eight are kept.
  QTest::keyClicks(login.PasswordEdit(), "123456789");
  EXPECT_EQ(login.PasswordEdit()->text(), "12345678");
  EXPECT_EQ(login.PasswordEdit()->echoMode(), QLineEdit::Password);
  // TakePassword returns the text and empties the field, so a password is taken only once.
  EXPECT_EQ(login.TakePassword(), std::optional<std::string>("12345678"));
  EXPECT_TRUE(login.PasswordEdit()->text().isEmpty());
  login.PasswordEdit()->setText(QString::fromUtf8("\xE2\x82\xAC\xE2\x9C\x93"));  // a euro sign, then a check mark
  EXPECT_FALSE(login.TakePassword());  // no Windows-1252 form
}

}  // namespace
}  // namespace ostrel
