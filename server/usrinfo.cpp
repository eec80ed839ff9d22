// The password file and the credential check. The file holds hashes only;
// the clear password exists only on its way into DesCrypt.
#include "server/usrinfo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/descrypt.h"
#include "platform/storemutex.h"
#include "platform/textcodec.h"
#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/error.h"
#include "server/frontend.h"
#include "server/init.h"

namespace ostrel::server {
namespace {

// Guards g_account and g_haveAccount; readers get a copy, so no reference outlives the lock.
std::mutex g_accountLock;
AdminSettings g_account;
bool g_haveAccount = false;

// Checks name, then initial password, then salt, giving the reason of the first that fails.
bool ValidAccount(const AdminSettings& s, std::string* why) {
  if (s.accountName.empty()) *why = "AdminAccount is not set";
  else if (s.initialPassword.empty()) *why = "AdminInitialPassword is not set";
  else if (!IsCryptSalt(s.salt)) *why = "PasswordSalt is not two characters of [./0-9A-Za-z]";
  else return true;
  return false;
}

// Reads the file field by field; any short read is a failure.
struct FileReader {
  // Not owned: the caller's unique_ptr with FileCloser closes it.
  std::FILE* f;
  bool u16(std::uint16_t& v) {
    std::uint8_t b[2];
    if (std::fread(b, 1, 2, f) != 2) return false;
    v = LoadU16(b);
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    ByteReader r(b);
    v = r.u32();
    return true;
  }
  bool str16(std::string& s) {
    std::uint16_t n = 0;
    if (!u16(n)) return false;
    // The string is sized before the read; a zero count reads nothing and succeeds with an empty
    // string.
    s.assign(n, '\0');
    return n == 0 || std::fread(s.data(), 1, n, f) == n;
  }
  // The error of a short read: the system's, or 0 when the file simply ended.
  int error() const { return std::ferror(f) ? errno : 0; }
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Names are compared by their whole counted length, so a stored name with a
// NUL inside never matches the text before it.
bool SameUser(std::string_view stored, std::string_view given) {
  // Also case-insensitive in ASCII: "Admin" matches "admin".
  return stored.find('\0') == std::string_view::npos && AsciiIEquals(stored, given);
}

}  // namespace

// The account is kept only when the file was read and every field passed; why is written only on
// failure and may be null.
bool LoadAdminAccount(const std::string& path, std::string* why) {
  std::string reason;
  auto settings = ReadAdminSettings(path, &reason);
  if (settings && ValidAccount(*settings, &reason)) {
    SetAdminAccount(*settings);
    return true;
  }
  if (why) *why = reason;
  return false;
}

bool LoadAdminAccount(std::string* why) {
  // The first place where a file exists decides, even when that file is refused: later places are
  // not tried.
  std::vector<std::string> places = SettingsFilePlaces(kSettingsEnv, kSettingsFileName);
  for (const std::string& place : places)
    if (::access(place.c_str(), F_OK) == 0) return LoadAdminAccount(place, why);
  if (why) {
    *why = std::string("no ") + kSettingsFileName + " in ";
    for (std::size_t i = 0; i < places.size(); ++i) *why += (i ? ", " : "") + places[i];
    if (std::getenv(kSettingsEnv)) *why += std::string(" (from ") + kSettingsEnv + ")";
  }
  return false;
}

bool HaveAdminAccount() {
  std::lock_guard<std::mutex> guard(g_accountLock);
  return g_haveAccount;
}

AdminSettings AdminAccount() {
  std::lock_guard<std::mutex> guard(g_accountLock);
  return g_account;
}

// No check here: the settings are taken as given and mark the account as loaded.
void SetAdminAccount(const AdminSettings& settings) {
  std::lock_guard<std::mutex> guard(g_accountLock);
  g_account = settings;
  g_haveAccount = true;
}

int IsPasswordFilePresent(const std::string& path) { return IS_STORE_FILE_PRESENT(path, "Password"); }

// Refuses an empty password, then a missing account, then a failed hash; the file is a header of
// u32 0 and a count of 1, then the single record of user and hash, so any older records are gone.
int CreatePasswordFile(const std::string& path, std::string_view user, std::string_view password) {
  if (password.empty()) {
    REPORT_ERROR(SEV_WARNING, "Empty password refused", "", 0);
    return ERR_FAILED;
  }
  if (!HaveAdminAccount()) {
    REPORT_ERROR(SEV_WARNING, "No administrator settings: password file not written", "", 0);
    return ERR_FAILED;
  }
  auto hash = DesCrypt(password, AdminAccount().salt);
  if (!hash) {
    REPORT_ERROR(SEV_WARNING, "Unable to hash the password", "", errno);
    return ERR_FAILED;
  }
  ByteWriter w;
  w.u32(0).u32(1).str16(user).str16(*hash);
  if (!w.ok()) {
    REPORT_ERROR(SEV_WARNING, "Unable to allocate for username", "", EMSGSIZE);
    return ERR_FAILED;
  }
  // The same store lock ValidateUserPassword holds, and the file is replaced atomically with mode
  // 0600, so a reader never sees it half written.
  StoreLock lock(Store::Passwd);
  if (!ReplaceFileAtomically(path, AsString(w.bytes()), 0600)) {
    REPORT_ERROR(SEV_WARNING, "Unable to create password file", "", errno);
    return ERR_FAILED;
  }
  return 0;
}

// Holds the store lock for the whole read. Records are read in order; the first whose name matches
// decides by its hash, and later records of the same name are never consulted.
int ValidateUserPassword(const std::string& path, std::string_view user, std::string_view hash) {
  if (!HaveAdminAccount()) {
    REPORT_ERROR(SEV_WARNING, "No administrator settings", "", 0);
    return ERR_FAILED;
  }
  StoreLock lock(Store::Passwd);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    REPORT_ERROR(SEV_WARNING, "Unable to open password file", "", errno);
    return ERR_FAILED;
  }
  FileReader in{file.get()};
  std::uint32_t reserved = 0, count = 0;
  // The first word is read and ignored; a short header reports the system's error, or 0 when the
  // file just ended.
  if (!in.u32(reserved) || !in.u32(count)) {
    REPORT_ERROR(SEV_WARNING, "Unable to read password file", "", in.error());
    return ERR_FAILED;
  }
  if (count == 0) {
    REPORT_ERROR(SEV_WARNING, "Irregular exit from FOR loop", "", 0);
    return ERR_FAILED;
  }
  std::string name, stored;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!in.str16(name)) {
      REPORT_ERROR(SEV_WARNING, "Unable to read password file", "", in.error());
      return ERR_FAILED;
    }
    bool match = SameUser(name, user);
    // Example: count 2, names "admin" and "bob", user "carol": record 0 misses, its hash is read
    // and skipped; record 1 misses as the last one, so ERR_USER_NOT_FOUND comes before its hash is
    // read.
    if (!match && i + 1 == count) {
      REPORT_ERROR(SEV_WARNING, "Username not found", "", 0);
      return ERR_USER_NOT_FOUND;
    }
    if (!in.str16(stored)) {
      REPORT_ERROR(SEV_WARNING, "Unable to read password file", "", in.error());
      return ERR_FAILED;
    }
    if (!match) continue;
    // Only a well-formed hash of our salt can match: libcrypt's failure
    // token, or a record with a NUL inside, never does.
    if (IsDesHash(stored, AdminAccount().salt) && stored == hash) return 1;
    // Also reached when the matching record's hash is not a well-formed hash of the account's
    // salt.
    REPORT_ERROR(SEV_WARNING, "Password mismatch", "", 0);
    return ERR_PASSWORD_MISMATCH;
  }
  return ERR_FAILED;  // not reached: the last record decides
}

// Reads two counted strings, user then hash; on any failed read both outputs are emptied and
// ERR_FAILED returned.
int ReadUserCredentials(const Connection& conn, Credentials& out) {
  // The records name the dispatcher, which reads the credentials of every
  // request that carries them.
  auto fail = [&](int line, const char* message) {
    // Logged under the dispatcher's name with the peer's text and the errno left by the failed
    // read.
    ReportError({"PerformActionOnRequest", __FILE_NAME__, line}, SEV_WARNING, message, conn.peerText, errno);
    out = {};
    return ERR_FAILED;
  };
  std::uint16_t n = 0;
  if (!conn.readU16(n)) return fail(__LINE__, "Unable to read buffer length");
  // A zero count skips the read and leaves the field empty.
  out.user.assign(n, '\0');
  if (n && !conn.read(out.user.data(), n)) return fail(__LINE__, "Unable to read buffer length");
  if (!conn.readU16(n)) return fail(__LINE__, "Unable to read buffer length");
  out.hash.assign(n, '\0');
  if (n && !conn.read(out.hash.data(), n)) return fail(__LINE__, "Unable to read password");
  return 0;
}

// Loads the settings only when none are set yet; on refusal the reason is both logged and shown,
// and nothing is created. "passwd" is a path relative to the working directory.
void InitializePasswordFile() {
  std::string why;
  if (!HaveAdminAccount() && !LoadAdminAccount(&why)) {
    std::string text = "Administrator settings refused (" + why + "): the password file is not created";
    LogPrintf(Log::Error, "%s\n", text.c_str());
    ShowServerMessage(text);
    return;
  }
  // Any nonzero answer leaves the file as it is; only 0 leads to creating it.
  if (IsPasswordFilePresent("passwd") != 0) return;
  AdminSettings account = AdminAccount();
  // The result is not checked: CreatePasswordFile reports its own failures.
  CreatePasswordFile("passwd", account.accountName, account.initialPassword);
}

// False only when the block could not be read; ValidateUserPassword's own failures still give true
// with their code in *result.
bool CheckCredentials(const Connection& conn, int* result) {
  Credentials credentials;
  if (ReadUserCredentials(conn, credentials) != 0) return false;
  *result = ValidateUserPassword("passwd", credentials.user, credentials.hash);
  return true;
}

void ServeAuthenticate(Connection& conn) {
  int result = 0;
  if (!CheckCredentials(conn, &result)) return;
  // A match (1) becomes RESULT_OK; every other code is sent as its own value, so ERR_FAILED goes
  // out as 0xFFFE.
  SendErrorCodeToClient(conn, AUTHENTICATE, result == 1 ? RESULT_OK : static_cast<std::uint16_t>(result));
}

}  // namespace ostrel::server
