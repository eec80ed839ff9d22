// The administrator's login: ask, hash, and let the document ask the server.
#include "console/core/loginflow.h"

#include <utility>

namespace ostrel {

CLoginFlow::CLoginFlow() { settings_ = LoadLoginSettings(&problem_); }

CLoginFlow::CLoginFlow(std::optional<LoginSettings> settings, std::string problem)
    : settings_(std::move(settings)), problem_(std::move(problem)) {}

void CLoginFlow::EnsureLogin(COstrelDoc& doc, std::function<void()> then) {
  // While logged in, then runs at once on the calling thread and nothing is asked.
  if (doc.Session().IsLoggedIn()) {
    then();
    return;
  }
  // A second request while a login runs is dropped; its then never runs.
  if (doc.LoginRunning()) return;
  if (!settings_) {
    inform(kAdminSettingsUnreadable + problem_);
    return;
  }
  std::optional<std::string> password = askPassword();
  if (!password) return;
  // After a failed hash the password is already wiped; nothing is sent.
  if (!CLoginClient::HashPassword(*password, settings_->salt)) {
    inform(kPasswordNotSendable);
    return;
  }
  // then moves into the completion and runs only when the server accepted the login.
  doc.LogIn(std::move(*password), [then = std::move(then)](bool ok) {
    if (ok) then();
  });
}

}  // namespace ostrel
