#include "console/core/gui/settingsprofile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "console/inventory/installpolicy.h"
#include "platform/socket.h"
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The README's example of the remote-install settings: the lines of its
// fenced ini block that holds "RemoteInstall=".
std::vector<std::string> ReadmeRemoteInstallLines() {
  std::vector<std::string> block;
  bool inBlock = false;
  for (const std::string& line : Lines(ReadText(OSTREL_README))) {
    if (!inBlock && line.find("```ini") != std::string::npos) {
      inBlock = true;
      block.clear();
    } else if (inBlock && line.find("```") != std::string::npos) {
      for (const std::string& l : block)
        if (l.starts_with("RemoteInstall=")) return block;
      inBlock = false;
    } else if (inBlock) {
      std::size_t start = line.find_first_not_of(' ');  // a block inside a list is indented
      block.push_back(start == std::string::npos ? "" : line.substr(start));
    }
  }
  return {};
}

std::string ValueOf(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines)
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  return {};
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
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

// A value no line can hold as it is, or a section typed oddly by hand, never
// stops the other values from reaching the file: blanks around a text go, as
// the file would give it back, and a text with a line break is refused alone.
TEST_F(SettingsProfileTest, NoValueKeepsTheOthersFromTheFile) {
  fs::create_directories(user_ / "Varnok");
  std::ofstream(user_ / "Varnok" / "Ostrel.ini") << "[Odd]Section]\nKept=1\n";
  {
    SettingsProfileStore store;
    EXPECT_TRUE(store.WriteString("Default", "Title", "  Memo "));
    EXPECT_FALSE(store.WriteString("Default", "BackupProgram", "two\nlines"));
    EXPECT_TRUE(store.WriteString("CmdLineParam", "SplashScreen", "Show"));
    EXPECT_TRUE(store.WriteInt("Default", "XHideDeleteNote", 1));
    EXPECT_EQ(store.Read("Default", "Title"), "Memo");
    EXPECT_EQ(store.Read("Default", "BackupProgram"), std::nullopt);
  }
  std::string ini = ReadText(user_ / "Varnok" / "Ostrel.ini");
  for (const char* line : {"[Odd]Section]\nKept=1\n", "\nTitle=Memo\n", "[CmdLineParam]\nSplashScreen=Show\n",
                           "\nXHideDeleteNote=1\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "in:\n" << ini;
  EXPECT_EQ(ini.find("lines"), std::string::npos) << ini;
}

// A file written by hand comes back from the console as it was written, but
// for the lines of the values the console wrote: comments, blank lines,
// order, unknown names and sections, CRLF line ends, its mode, and its being
// a link to a file kept elsewhere.
TEST_F(SettingsProfileTest, AHandWrittenFileKeepsAllButTheLinesWritten) {
  const std::string hand =
      "; Written by hand\r\n"
      "[CmdLineParam]\r\n"
      "SplashScreen=dontshow\r\n"
      "\r\n"
      "[Default]\r\n"
      "# The title of new notes\r\n"
      "#Title=Hidden\r\n"
      "Title = Office memo\r\n"
      "Unknown=kept;as,typed\\\r\n"
      "\r\n"
      "[Later]\r\n"
      "x=1\r\n";
  fs::create_directories(user_ / "Varnok");
  fs::create_directories(root_ / "dotfiles");
  const fs::path kept = root_ / "dotfiles" / "Ostrel.ini";
  std::ofstream(kept, std::ios::binary) << hand;
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(kept, user_ / "Varnok" / "Ostrel.ini");
  {
    SettingsProfileStore store;
    testing::ProfileStoreScope scope(&store);
    EXPECT_EQ(GetProfileString(ProfileKey::Title), "Office memo");
    WriteProfileString(ProfileKey::SplashScreen, "Show");
    SetXHideDeleteNote(1);
    WriteProfileString(ProfileKey::Title, "Office memo");  // unchanged
  }
  std::string expected = hand;
  expected.replace(expected.find("dontshow"), 8, "Show");
  expected.insert(expected.find("\r\n\r\n[Later]") + 2, "XHideDeleteNote=1\r\n");
  EXPECT_EQ(ReadText(kept), expected);
  EXPECT_TRUE(fs::is_symlink(user_ / "Varnok" / "Ostrel.ini"));
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// What the README tells an administrator to type reads as typed, from the
// machine-wide file and from the user's own, and a value the console writes
// to the user's file leaves the typed lines as they were.
TEST_F(SettingsProfileTest, TheReadmesRemoteInstallLinesReadAsTyped) {
  std::vector<std::string> lines = ReadmeRemoteInstallLines();
  ASSERT_FALSE(lines.empty()) << "no ini block with RemoteInstall= in " << OSTREL_README;
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  const std::string roots = ValueOf(lines, "RemoteInstallRoots"), shares = ValueOf(lines, "RemoteInstallShares");
  ASSERT_NE(roots.find(';'), std::string::npos) << "the example shows more than one folder";
  ASSERT_NE(shares.find('\\'), std::string::npos) << "the example shows a Windows share";

  for (const fs::path& ini : {system_ / "Varnok" / "Ostrel.ini", user_ / "Varnok" / "Ostrel.ini"}) {
    SCOPED_TRACE(ini.string());
    fs::create_directories(ini.parent_path());
    std::ofstream(ini) << file;
    SettingsProfileStore store;
    testing::ProfileStoreScope scope(&store);
    for (ProfileKey key : {ProfileKey::RemoteInstallServer, ProfileKey::RemoteInstallRoots,
                           ProfileKey::RemoteInstallShares}) {
      std::string name(GetProfileSetting(key).name);
      EXPECT_EQ(GetProfileString(key), ValueOf(lines, name)) << name;
    }
    RemoteInstallPolicy policy = ReadRemoteInstallPolicy();
    EXPECT_TRUE(policy.enabled);
    EXPECT_EQ(policy.server, ParseDotted(ValueOf(lines, "RemoteInstallServer")));
    EXPECT_EQ(policy.roots, Split(roots, ';'));
    std::vector<std::string> mappings = Split(shares, ';');
    ASSERT_EQ(policy.shares.size(), mappings.size());
    for (const std::string& mapping : mappings) {
      std::string share = mapping.substr(0, mapping.find('=')), folder = mapping.substr(mapping.find('=') + 1);
      EXPECT_EQ(LocalSource(policy, share + "\\setup.exe"), folder + "/setup.exe") << mapping;
    }
    WriteProfileString(ProfileKey::SplashScreen, "Show");
    fs::remove(system_ / "Varnok" / "Ostrel.ini");
  }
  // The console's write rewrote the user's file; the typed lines stand.
  std::string written = ReadText(user_ / "Varnok" / "Ostrel.ini");
  for (const std::string& line : lines) {
    if (line.find('=') == std::string::npos) continue;
    EXPECT_NE(written.find(line + "\n"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace ostrel
