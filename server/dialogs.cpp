// The decisions of the operator's dialogs.
#include "server/dialogs.h"

#include "platform/clock.h"
#include "platform/descrypt.h"
#include "protocol/codes.h"
#include "server/error.h"
#include "server/usrinfo.h"

namespace ostrel::server {
namespace {

// Keeps at most kPasswordMaxLength bytes of what was typed, so only that many bytes of a longer
// password are ever checked or stored.
std::string_view Cut(std::string_view s) { return s.substr(0, std::min(s.size(), kPasswordMaxLength)); }

// Builds an error result: the dialog stays open, the given field is cleared, and an error box
// shows the text.
PasswordOutcome Stay(const char* text, PasswordOutcome::Field clear = PasswordOutcome::Field::None) {
  return {false, clear, Box{text, BoxIcon::Error}};
}

// Hashes the typed password with the account's salt and checks it against "passwd". Gives
// ERR_FAILED when there is no admin account or the hash cannot be made.
int CheckCurrentPassword(std::string_view current, const AdminSettings& account) {
  if (!HaveAdminAccount()) return ERR_FAILED;
  auto hash = DesCrypt(current, account.salt);
  if (!hash) return ERR_FAILED;
  return ValidateUserPassword("passwd", account.accountName, *hash);
}

}  // namespace

PasswordOutcome ConfigPasswordOk(std::string_view current, std::string_view newPassword, std::string_view confirm) {
  using Field = PasswordOutcome::Field;
  current = Cut(current);
  newPassword = Cut(newPassword);
  confirm = Cut(confirm);
  AdminSettings account = AdminAccount();
  // Only 1 counts as a match. A mismatch clears just the current field, and any other result keeps
  // every field as typed.
  switch (CheckCurrentPassword(current, account)) {
    case 1: break;
    case ERR_PASSWORD_MISMATCH:
      LogPrintf(Log::Server, "<%s> - Password specified is incorrect\n", CtimeTextNoNewline().c_str());
      return Stay("Password specified is incorrect", Field::Current);
    case ERR_USER_NOT_FOUND:
      REPORT_ERROR(SEV_WARNING, "Password file is corrupted", account.accountName, 0);
      return Stay("Password file is corrupted");
    default:
      REPORT_ERROR(SEV_WARNING, "Error in password validation", account.accountName, 0);
      return Stay("Error in password validation");
  }
  // The current password is checked before anything about the new one, so a wrong current password
  // is reported even when the new ones differ.
  if (newPassword != confirm)
    return Stay("The passwords you typed don't match. Please type and confirm the\npassword again.", Field::Confirm);
  // An empty password would let anyone in: refused.
  if (newPassword.empty()) return Stay("The new password must not be empty.", Field::New);
  if (CreatePasswordFile("passwd", account.accountName, newPassword) != 0) return Stay("Error changing password");
  LogPrintf(Log::Server, "<%s> - Password changed successfully\n", CtimeTextNoNewline().c_str());
  return {true, Field::None, Box{"Password changed successfully", BoxIcon::Information}};
}

AlertOpenOutcome OpenAlertDialog() {
  AlertOpenOutcome out;
  // Success means only a return of 0, and on failure the fields are left as the read filled them.
  out.ok = ReadFromAlertInfoFile("alerts", out.fields) == 0;
  if (!out.ok) out.box = Box{"Error Reading Alert Information", BoxIcon::Error};
  return out;
}

AlertOkOutcome ConfigAlertOk(const AlertInfo& fields) {
  if (UpdateAlertInfoFile("alerts", fields) != 0) return {false, Box{"Error Updating Alert Information", BoxIcon::Error}};
  return {true, std::nullopt};
}

// ---- The database update -------------------------------------------------------

DatabaseUpdate::DatabaseUpdate(std::function<void()> work) : work_(std::move(work)) {}

// Holding lock_ keeps start from replacing thread_ during the join. The join waits for a running
// update and its done callback.
DatabaseUpdate::~DatabaseUpdate() {
  std::lock_guard<std::mutex> guard(lock_);
  if (thread_.joinable()) thread_.join();
}

bool DatabaseUpdate::start(std::function<void()> done) {
  std::lock_guard<std::mutex> guard(lock_);
  // exchange lets only one caller through while an update runs; any others get false.
  if (running_.exchange(true)) return false;
  // The earlier thread has already cleared running_ but may still be in done. Assigning over a
  // joinable std::thread would terminate the program.
  if (thread_.joinable()) thread_.join();  // the last update, already ended
  thread_ = std::thread([this, done = std::move(done)] {
    work_();
    running_.store(false);
    if (done) done();
  });
  return true;
}

}  // namespace ostrel::server
