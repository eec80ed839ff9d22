/*
 * Tests the platform's file helpers. Atomic replacement must hold the exact bytes, set the asked
 * mode and leave no temporary file behind; run as root, it must also keep the file's or folder's
 * owner. Whole-file reading must respect its size cap and refuse FIFOs and folders with distinct
 * errno values. Other tests check the fixed form of the ctime text, the short host name, and the
 * key=value settings reader. Each test works in its own folder or file under the temporary
 * directory, named with the process id, and removes it at the end.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/adminsettings.h"
#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/hostname.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so NUL bytes and CR characters survive.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
  fs::path dir = fs::temp_directory_path() / ("ostrel-atomic-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "passwd").string();
  ASSERT_TRUE(ReplaceFileAtomically(file, "old", 0600));
  // The length 9 keeps the bytes after the embedded NUL; a plain C string would end at it.
  ASSERT_TRUE(ReplaceFileAtomically(file, std::string("new\0bytes", 9), 0600));
  EXPECT_EQ(Slurp(file), std::string("new\0bytes", 9));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    ++entries;
    EXPECT_FALSE(IsTemporaryName(e.path().filename().string()));
  }
  // One entry shows that the replacement left no temporary file beside the target.
  EXPECT_EQ(entries, 1);
  // A replacement fails when the target's parent folder does not exist.
  EXPECT_FALSE(ReplaceFileAtomically((dir / "missing" / "x").string(), "y"));

  // What a process that ended mid-write left behind goes; nothing else does.
  std::ofstream(dir / ".ostrel-tmp-passwd.a1b2c3") << "half";
  RemoveTemporaryFiles(dir.string() + "/");
  EXPECT_FALSE(fs::exists(dir / ".ostrel-tmp-passwd.a1b2c3"));
  EXPECT_EQ(Slurp(file), std::string("new\0bytes", 9));
  fs::remove_all(dir);
}

TEST(WholeFile, ReadsWithinTheCapAndRefusesWhatIsNotAFile) {
  fs::path dir = fs::temp_directory_path() / ("ostrel-whole-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string text(200000, 'x');
  std::ofstream(dir / "file", std::ios::binary) << text;
  EXPECT_EQ(ReadWholeFile(dir / "file", text.size()), text);
  // A cap equal to the size succeeds, while one byte less fails with EFBIG.
  EXPECT_FALSE(ReadWholeFile(dir / "file", text.size() - 1));
  EXPECT_EQ(errno, EFBIG);
  // A FIFO with no writer would block a plain open for ever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The FIFO is refused with EINVAL instead of waiting on a writer; a folder gives EISDIR.
  EXPECT_FALSE(ReadWholeFile(dir / "fifo", 100));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(ReadWholeFile(dir.string(), 100));
  EXPECT_EQ(errno, EISDIR);
  fs::remove_all(dir);
}

// Root (an administrator's command in a service's folder) replaces a file
// the service keeps: the file stays the service's, mode as asked.
TEST(AtomicFile, RootKeepsTheOwnerOfTheFileOrOfItsFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  fs::path dir = fs::temp_directory_path() / ("ostrel-owner-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Root's chown takes these as raw ids.
  const uid_t service = 64001, other = 64002;
  ASSERT_EQ(::chown(dir.c_str(), service, service), 0);
  auto owner = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return std::pair{st.st_uid, st.st_gid};
  };
  // A new file takes the folder's owner; a file of another owner keeps its own.
  ASSERT_TRUE(ReplaceFileAtomically((dir / "alerts").string(), "new", 0644));
  EXPECT_EQ(owner(dir / "alerts"), std::pair(service, service));
  std::ofstream(dir / "passwd") << "old";
  ASSERT_EQ(::chown((dir / "passwd").c_str(), other, other), 0);
  ASSERT_TRUE(ReplaceFileAtomically((dir / "passwd").string(), "hash", 0600));
  EXPECT_EQ(owner(dir / "passwd"), std::pair(other, other));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "passwd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Slurp(dir / "passwd"), "hash");
  fs::remove_all(dir);
}

TEST(Clock, CtimeTextHasTheFixedForm) {
  // The form is "Www Mmm dd hh:mm:ss yyyy" with a newline, the day padded with a space, 25
  // characters in all, or 24 without the newline.
  std::regex form("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
  EXPECT_TRUE(std::regex_match(CtimeText(), form)) << CtimeText();
  EXPECT_EQ(CtimeTextNoNewline().size(), 24u);
}

TEST(HostName, ShortNameIsCutAtTheDotAndAt15Bytes) {
  // The name is cut at the first dot; otherwise it keeps its first 15 bytes, so
  // "averyveryverylongname" becomes "averyveryverylo".
  EXPECT_EQ(ShortHostName("pc1.office.example"), "pc1");
  EXPECT_EQ(ShortHostName("averyveryverylongname"), "averyveryverylo");
  EXPECT_LE(ComputerName().size(), 15u);
}

TEST(SettingsFile, KeyValueLinesWithComments) {
  fs::path file = fs::temp_directory_path() / ("ostrel-settings-" + std::to_string(::getpid()));
  // CRLF lines give values without the CR. A "#" line is skipped even when it has '=', and a line
  // without '=' is dropped. The value is everything after the first '=', an empty value is kept,
  // and a key given twice keeps its later value.
  std::ofstream(file, std::ios::binary) << "# comment=no\r\nAdminAccount=Admin\r\nno equals sign\n"
                                           "PasswordSalt=JX\nEmpty=\nPasswordSalt=a=b\n";
  auto values = ReadSettingsFile(file.string(), nullptr);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (SettingsValues{{"AdminAccount", "Admin"}, {"Empty", ""}, {"PasswordSalt", "a=b"}}));
  auto admin = ReadAdminSettings(file.string(), nullptr);
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->accountName, "Admin");
  EXPECT_EQ(admin->initialPassword, "");
  EXPECT_EQ(admin->salt, "a=b");  // the last of a key given twice
  fs::remove(file);
  std::string why;
  // A missing file gives no values, and the reason names the path.
  EXPECT_FALSE(ReadSettingsFile(file.string(), &why));
  EXPECT_NE(why.find(file.string()), std::string::npos);
}

}  // namespace
}  // namespace ostrel
