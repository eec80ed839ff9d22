#include "console/core/gui/settingsprofile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "memoryprofile.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SettingsProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ostrel-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    user_ = root_ / "config";
    system_ = root_ / "xdg";
    fs::create_directories(system_ / "Varnok");
    ::setenv("XDG_CONFIG_HOME", user_.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", system_.c_str(), 1);
    // QSettings takes the folders from the environment only once per process.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(user_.string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(system_.string()));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, user_, system_;
};

TEST_F(SettingsProfileTest, ValuesRoundTripThroughTheUsersIniFile) {
  std::ofstream(system_ / "Varnok" / "Ostrel.ini") << "[Default]\nTitle=Office\n";
  {
    SettingsProfileStore store;
    EXPECT_EQ(store.fileName().toStdString(), (user_ / "Varnok" / "Ostrel.ini").string());
    testing::ProfileStoreScope scope(&store);
    EXPECT_EQ(GetProfileString(ProfileKey::Title), "Office");  // the machine-wide value
    SetNoClutter(true, true, false, {10, 20, 300, 400});
    SetXHideDeleteNote(1);
    WriteProfileString(ProfileKey::SplashScreen, "Show");
    WriteProfileString(ProfileKey::BackupProgram, "/opt/backup/run now");
  }
  std::string ini = ReadText(user_ / "Varnok" / "Ostrel.ini");
  for (const char* line : {"[Default]\n", "\nNoClutter=1\n", "\nNoClutterReceived=1\n", "\nNoClutterNewNote=0\n",
                           "\nLeft=10\n", "\nBottom=400\n", "\nXHideDeleteNote=1\n", "[CmdLineParam]\nSplashScreen=Show\n",
                           "\nBackupProgram=/opt/backup/run now\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "in:\n" << ini;

  // A value edited by hand into something that is no number.
  std::ofstream(user_ / "Varnok" / "Ostrel.ini", std::ios::app) << "DisplayYorewirePosX=abc\n";
  SettingsProfileStore store;
  testing::ProfileStoreScope scope(&store);
  EXPECT_EQ(GetNoClutter(), (NoClutterSettings{true, true, false, {10, 20, 300, 400}}));
  EXPECT_TRUE(GetXHideDeleteNote());
  EXPECT_EQ(GetProfileString(ProfileKey::SplashScreen), "Show");
  EXPECT_EQ(GetProfileString(ProfileKey::BackupProgram), "/opt/backup/run now");
  EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewirePosX), 100);
  EXPECT_FALSE(GetDeleteOnSuccessfulSend());  // missing
}

}  // namespace
}  // namespace ostrel
