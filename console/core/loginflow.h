// CLoginFlow: the administrator's login as the console runs it before the
// licence window and the other things only the administrator may do. While
// the administrator is logged in, what needs the login runs at once.
// Otherwise the password is asked for, hashed with the salt the server's
// password file uses (loginclient.h), and the server asked beside the
// window (the document's login); what needed the login runs once the server
// said yes, and never after a no. One login at a time: asked again while
// one runs, nothing happens. The account name and the salt come from the
// installed settings the server reads too; when they cannot be read the
// user is told why and nothing is asked.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/core/loginclient.h"
#include "console/core/ostreldoc.h"

namespace ostrel {

inline constexpr char kPasswordNotSendable[] = "The password holds a character that cannot be sent to the server.";
inline constexpr char kAdminSettingsUnreadable[] = "Unable to read the administrator settings: ";

class CLoginFlow {
 public:
  // The settings as read from the installed file.
  CLoginFlow();
  // `settings`: none, with `problem` saying why, when they could not be read.
  CLoginFlow(std::optional<LoginSettings> settings, std::string problem);

  // The account the administrator logs in as; empty without settings.
  std::string AccountName() const { return settings_ ? settings_->accountName : std::string(); }

  // `then` runs at once while the document's session is logged in, else
  // after a new login that succeeds.
  void EnsureLogin(COstrelDoc& doc, std::function<void()> then);

  // Asks for the password (wire text); none when the user cancels, or could
  // not type one the wire can carry (then already told).
  std::function<std::optional<std::string>()> askPassword;
  // Tells the user (UTF-8).
  std::function<void(const std::string& text)> inform;

 private:
  std::optional<LoginSettings> settings_;
  std::string problem_;
};

}  // namespace ostrel
