/*
 * Tests the administrator password store and the requests that check credentials against it.
 * Hashes come from DesCrypt with a two-character salt, and the password file holds a zero word, a
 * record count, then each name and hash as a 16-bit length followed by its bytes. The tests cover
 * the exact bytes and mode of a new file, how a user and hash are matched, files that are empty,
 * cut short or odd, settings loading, checks run while the file is rewritten, and the reply codes
 * of the three credential-carrying requests.
 */
#include "server/usrinfo.h"

#include <sys/stat.h>

#include <thread>

#include "licence_fixture.h"
#include "platform/descrypt.h"
#include "protocol/codes.h"

namespace ostrel::server {
namespace {

using namespace testing;

TEST(DesCrypt, KnownHashAndRefusals) {
  // One fixed password and salt give one fixed 13-character hash, which the other tests compare
  // against.
  EXPECT_EQ(DesCrypt("qorbe", "JX"), std::optional<std::string>("JX6ikbuqXmBnk"));
  EXPECT_EQ(DesCrypt("", "JX")->size(), 13u);  // the empty text hashes like any other
  // A salt must be exactly two characters from an accepted set; one character, a character outside
  // the set or a third character gives no hash.
  EXPECT_FALSE(DesCrypt("qorbe", "J"));
  EXPECT_FALSE(DesCrypt("qorbe", "J!"));
  EXPECT_FALSE(DesCrypt("qorbe", "JXY"));
  // A password with an embedded NUL is refused rather than hashed up to the NUL.
  EXPECT_FALSE(DesCrypt(std::string_view("qo\0rbe", 6), "JX"));
  EXPECT_TRUE(IsDesHash("JX6ikbuqXmBnk", "JX"));
  // A stored hash counts only when it has the salt's two characters at its front and the full
  // length.
  EXPECT_FALSE(IsDesHash("*0", "JX"));
  EXPECT_FALSE(IsDesHash("AB6ikbuqXmBnk", "JX"));
}

// Fixture whose WriteRaw puts arbitrary bytes in place of the password file, to build damaged or
// hand-made stores.
class PasswordFileTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    SetAdminAccount(kAccount);
  }
  void WriteRaw(const Bytes& b) {
    std::FILE* f = std::fopen("passwd", "wb");
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
};

TEST_F(PasswordFileTest, DefaultAccountFileBytesAndMode) {
  ASSERT_EQ(CreatePasswordFile("passwd", "Administrator", "qorbe"), 0);
  // The count is one and the name and hash each carry a length of 0x0d, so 13 bytes each; the
  // 13-byte hash is the one DesCrypt gave above.
  Bytes golden = Hex("00000000 01000000 0d00 41646d696e6973747261746f72 0d00 4a5836696b62757158 6d426e6b");
  std::string got = Slurp("passwd");
  EXPECT_EQ(Bytes(got.begin(), got.end()), golden);
  struct stat st {};
  ASSERT_EQ(::stat("passwd", &st), 0);
  // Only the owner may read or write the file, and the plain password never reaches the error log.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(logText(Log::Error).find("qorbe"), std::string::npos);
}

// User names match without regard to case, but hashes must match byte for byte, with no trailing
// bytes. A success returns 1, not 0.
TEST_F(PasswordFileTest, ValidationTable) {
  const std::string admin = "Administrator", withNul("Administrator\0x", 15);
  struct Case {
    std::string stored, user, hash;
    int want;
  } cases[] = {
      {admin, "Administrator", kQorbeHash, 1},
      {admin, "ADMINISTRATOR", kQorbeHash, 1},
      {admin, "administrator", "jx6ikbuqXmBnk", ERR_PASSWORD_MISMATCH},  // the hash is matched exactly
      {admin, "Administrator", *DesCrypt("wrong", "JX"), ERR_PASSWORD_MISMATCH},
      {admin, "Administrator", kQorbeHash + "x", ERR_PASSWORD_MISMATCH},
      {admin, "Administrator", std::string(kQorbeHash) + std::string(1, '\0'), ERR_PASSWORD_MISMATCH},
      {admin, "Admin", kQorbeHash, ERR_USER_NOT_FOUND},
      {admin, withNul, kQorbeHash, ERR_USER_NOT_FOUND},
      // A stored name with a NUL inside matches nothing, not even its own bytes sent back.
      {withNul, withNul, kQorbeHash, ERR_USER_NOT_FOUND},
      {withNul, "Administrator", kQorbeHash, ERR_USER_NOT_FOUND},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(CreatePasswordFile("passwd", c.stored, "qorbe"), 0);
    EXPECT_EQ(ValidateUserPassword("passwd", c.user, c.hash), c.want) << c.stored << "/" << c.user << "/" << c.hash;
  }
  EXPECT_NE(logText(Log::Error).find(":Password mismatch:"), std::string::npos);
  EXPECT_NE(logText(Log::Error).find(":Username not found:"), std::string::npos);
}

TEST_F(PasswordFileTest, StrangeFiles) {
  EXPECT_EQ(ValidateUserPassword("passwd", "Administrator", kQorbeHash), ERR_FAILED);  // no file
  WriteRaw(Hex("00000000 00000000"));
  // A record count of zero is a failure, not a missing user, and it is logged.
  EXPECT_EQ(ValidateUserPassword("passwd", "Administrator", kQorbeHash), ERR_FAILED);
  EXPECT_NE(logText(Log::Error).find("Irregular exit from FOR loop"), std::string::npos);
  // Two records, the user in the second: the first hash is skipped, not taken for a name.
  WriteRaw(Cat({Hex("00000000 02000000"), Counted("other"), Counted("Administrator"), Counted("Administrator"),
                Counted(kQorbeHash)}));
  EXPECT_EQ(ValidateUserPassword("passwd", "Administrator", kQorbeHash), 1);
  // A file that ends inside the matching record.
  WriteRaw(Cat({Hex("00000000 01000000"), Counted("Administrator"), Hex("0d00 4a58")}));
  // A file that ends inside the matching record fails outright instead of reporting a mismatch.
  EXPECT_EQ(ValidateUserPassword("passwd", "Administrator", kQorbeHash), ERR_FAILED);
  // A stored failure token never matches, even when sent back as it is.
  WriteRaw(Cat({Hex("00000000 01000000"), Counted("Administrator"), Counted("*0")}));
  EXPECT_EQ(ValidateUserPassword("passwd", "Administrator", "*0"), ERR_PASSWORD_MISMATCH);
}

TEST_F(PasswordFileTest, DirectoryEmptyPasswordAndMissingSettings) {
  EXPECT_EQ(IsPasswordFilePresent("passwd"), 0);
  // An empty password is refused and leaves no file behind.
  EXPECT_EQ(CreatePasswordFile("passwd", "Administrator", ""), ERR_FAILED);
  EXPECT_EQ(IsPasswordFilePresent("passwd"), 0);
  ::mkdir("passwd", 0755);
  // A directory where the file should be is an error for both the presence check and creation.
  EXPECT_EQ(IsPasswordFilePresent("passwd"), ERR_FAILED);
  EXPECT_NE(logText(Log::Error).find("Password file exist as a directory"), std::string::npos);
  EXPECT_EQ(CreatePasswordFile("passwd", "Administrator", "qorbe"), ERR_FAILED);
}

TEST_F(PasswordFileTest, SettingsFileIsCheckedAtStart) {
  auto write = [](const char* text) {
    std::FILE* f = std::fopen("s.settings", "w");
    std::fputs(text, f);
    std::fclose(f);
  };
  std::string why;
  write("AdminAccount=Administrator\nAdminInitialPassword=qorbe\nPasswordSalt=J!\n");
  // A bad salt makes the settings invalid, and the reason names the setting but never the
  // password.
  EXPECT_FALSE(LoadAdminAccount("s.settings", &why));
  EXPECT_NE(why.find("PasswordSalt"), std::string::npos);
  EXPECT_EQ(why.find("qorbe"), std::string::npos);
  // Comment lines and CRLF line ends are accepted.
  write("# comment\r\nAdminAccount=Boss\r\nAdminInitialPassword=s3cret\r\nPasswordSalt=ab\r\n");
  ASSERT_TRUE(LoadAdminAccount("s.settings", &why));
  EXPECT_EQ(AdminAccount().accountName, "Boss");
  EXPECT_EQ(AdminAccount().salt, "ab");
  EXPECT_FALSE(LoadAdminAccount("missing.settings", &why));
  // Without a settings file anywhere, the reason names every place looked at.
  ::unsetenv(kSettingsEnv);
  EXPECT_FALSE(LoadAdminAccount(&why));
  EXPECT_NE(why.find("/ostrel-server.settings, "), std::string::npos) << why;
  EXPECT_NE(why.find(", /etc/ostrel/ostrel-server.settings"), std::string::npos) << why;
  ::setenv(kSettingsEnv, "elsewhere.settings", 1);
  EXPECT_FALSE(LoadAdminAccount(&why));
  EXPECT_NE(why.find("elsewhere.settings (from OSTREL_SERVER_SETTINGS)"), std::string::npos) << why;
  ::setenv(kSettingsEnv, "s.settings", 1);
  InitializePasswordFile();
  ::unsetenv(kSettingsEnv);
  std::string file = Slurp("passwd");
  // One record, so 8 header bytes, then 2 + 4 for the four-letter name and 2 + 13 for the hash.
  // The hash therefore starts at offset 16, and a DES hash starts with its salt.
  EXPECT_EQ(file.size(), 8u + 2 + 4 + 2 + 13);
  EXPECT_EQ(file.substr(16, 2), "ab");
}

// The writer alternates between two passwords. Every check must return 1 or a mismatch; a torn
// file would show up as ERR_FAILED, as the cut-short case above does.
TEST_F(PasswordFileTest, CheckDuringRewriteSeesOldOrNewHash) {
  ASSERT_EQ(CreatePasswordFile("passwd", "Administrator", "qorbe"), 0);
  std::string next = *DesCrypt("second", "JX");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) CreatePasswordFile("passwd", "Administrator", i % 2 ? "qorbe" : "second");
    stop = true;
  });
  while (!stop) {
    // Never a half-written file: either hash is the whole stored one or not.
    for (const std::string& hash : {kQorbeHash, next}) {
      int r = ValidateUserPassword("passwd", "Administrator", hash);
      EXPECT_TRUE(r == 1 || r == ERR_PASSWORD_MISMATCH) << r;
    }
  }
  writer.join();
}

// ---- The credential requests -------------------------------------------------

TEST_F(LicenceServerTest, AuthenticateTable) {
  ASSERT_EQ(CreatePasswordFile("passwd", "Administrator", "qorbe"), 0);
  Bytes code = Hex("2410");
  EXPECT_EQ(Exchange(port, Cat({code, Credential("Administrator", kQorbeHash)})), Hex("2410 0000"));
  EXPECT_EQ(Exchange(port, Cat({code, Credential("ADMINISTRATOR", kQorbeHash)})), Hex("2410 0000"));
  EXPECT_EQ(Exchange(port, Cat({code, Credential("Administrator", *DesCrypt("nope", "JX"))})), Hex("2410 FCFF"));
  EXPECT_EQ(Exchange(port, Cat({code, Credential("nobody", kQorbeHash)})), Hex("2410 FDFF"));
  // A block cut anywhere gets no reply at all.
  Bytes whole = Cat({code, Credential("Administrator", kQorbeHash)});
  // Cut points fall inside the code, the name's length, the name, the hash's length and the hash.
  // Each truncated request is answered with nothing and logs an error from PerformActionOnRequest.
  for (std::size_t cut : {2u, 3u, 5u, 15u, 16u, 20u, static_cast<unsigned>(whole.size() - 1)})
    EXPECT_EQ(Exchange(port, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))), Bytes{}) << cut;
  EXPECT_NE(logText(Log::Client).find("AUTHENTICATE request; Client = 127.0.0.1\n"), std::string::npos);
  EXPECT_NE(logText(Log::Error).find("PerformActionOnRequest:"), std::string::npos);
  // The other two requests answer a failed check with their own code.
  EXPECT_EQ(Exchange(port, Cat({Hex("2210"), Credential("nobody", kQorbeHash)})), Hex("2210 FDFF"));
  // A hash too short to be a DES hash is answered as a mismatch, under the set request's own code.
  EXPECT_EQ(Exchange(port, Cat({Hex("2310"), Credential("Administrator", "x")})), Hex("2310 FCFF"));
}

}  // namespace
}  // namespace ostrel::server
