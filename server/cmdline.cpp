// The command-line forms and the headless database update.
#include "server/cmdline.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/clock.h"
#include "platform/textcodec.h"
#include "platform/version.h"
#include "server/alerts.h"
#include "server/config.h"
#include "server/database.h"
#include "server/dialogs.h"
#include "server/error.h"
#include "server/frontend.h"
#include "server/ready.h"
#include "server/usrinfo.h"

namespace ostrel::server {
namespace {

constexpr std::size_t kRecipientsMaxLength = 32766;

// Echo off for the time of one read from the terminal.
class NoEcho {
 public:
  explicit NoEcho(bool terminal) : active_(terminal && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!active_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }

 private:
  termios saved_{};
  bool active_;
};

std::optional<std::string> AskPassword(std::istream& in, std::ostream& out, const char* prompt, bool terminal) {
  out << prompt << std::flush;
  std::string line;
  {
    NoEcho quiet(terminal);
    if (!std::getline(in, line)) return std::nullopt;
  }
  if (terminal) out << "\n";
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Say(std::ostream& out, const std::string& text) { out << "OstrelServer: " << text << "\n" << std::flush; }

constexpr char kUsage[] =
    "usage: ostrel-server                                the server, in its working folder\n"
    "       ostrel-server --configure-password           change the administrator password\n"
    "       ostrel-server --configure-alerts \"pc1;pc2\"   the PCs that receive the alert notes\n"
    "       ostrel-server --version                      the version\n"
    "       ostrel-server --help, -h                     this text\n";

// The logs of the server in this working directory, appended to; every error
// record is also said on the terminal, so that a failure tells its reason.
void OpenLogsForForm() {
  if (std::FILE* conf = std::fopen(Settings().configFile.c_str(), "rb")) {
    std::fclose(conf);
    ReadOptionsFromConfigFile();
  }
  SetLogStream(Log::Error, std::fopen((LogDir() + "error.log").c_str(), "a"));
  SetLogStream(Log::Server, std::fopen((LogDir() + "server.log").c_str(), "a"));
  EchoErrorRecords(stderr);
}

// A typed text as the bytes the files hold; none when it has no such form.
std::optional<std::string> FromTerminal(std::string_view utf8) { return Utf8ToCp1252(utf8); }

}  // namespace

int ConfigurePasswordForm(std::istream& in, std::ostream& out, bool terminal) {
  std::string typed[3];
  const char* prompts[3] = {"Current Password: ", "New Password: ", "Confirm New Password: "};
  for (int i = 0; i < 3; ++i) {
    auto line = AskPassword(in, out, prompts[i], terminal);
    auto text = line ? FromTerminal(*line) : std::nullopt;
    if (!text) {
      Say(out, "Unable to read the password");
      return 1;
    }
    if (text->size() > kPasswordMaxLength) {
      Say(out, "A password has at most 8 characters");
      return 1;
    }
    typed[i] = std::move(*text);
  }
  PasswordOutcome outcome = ConfigPasswordOk(typed[0], typed[1], typed[2]);
  if (outcome.box) Say(out, outcome.box->text);
  return outcome.close ? 0 : 1;
}

int ConfigureAlertsForm(std::string_view recipientsUtf8, std::ostream& out) {
  auto recipients = FromTerminal(recipientsUtf8);
  if (!recipients || recipients->size() > kRecipientsMaxLength) {
    Say(out, recipients ? "The PC names are longer than 32766 bytes" : "The PC names have no Windows-1252 form");
    Say(out, "Error Updating Alert Information");
    return 1;
  }
  // A new user configures the alerts before the first start: the file gets
  // its defaults first, as start-up would give it.
  InitializeAlertInfoFile();
  AlertOpenOutcome opened = OpenAlertDialog();
  if (!opened.ok) {
    Say(out, opened.box->text);
    return 1;
  }
  opened.fields.noteRecipients = *recipients;
  AlertOkOutcome saved = ConfigAlertOk(opened.fields);
  if (saved.box) Say(out, saved.box->text);
  return saved.close ? 0 : 1;
}

std::optional<int> RunCommandLineForm(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  std::string_view form = argv[1];
  if ((form == "--help" || form == "-h") && argc == 2) {
    std::cout << kUsage << std::flush;
    return 0;
  }
  if (form == "--version" && argc == 2) {
    std::cout << "ostrel-server " << kOstrelVersion << "\n" << std::flush;
    return 0;
  }
  if (form == "--configure-password" && argc == 2) {
    OpenLogsForForm();
    std::string why;
    if (!LoadAdminAccount(&why)) {
      Say(std::cerr, "Administrator settings refused (" + why + ")");
      return 1;
    }
    return ConfigurePasswordForm(std::cin, std::cerr, ::isatty(STDIN_FILENO) == 1);
  }
  if (form == "--configure-alerts" && argc == 3) {
    OpenLogsForForm();
    return ConfigureAlertsForm(argv[2], std::cerr);
  }
  // Nothing else is taken: a typo must not start a server that broadcasts
  // and writes its files into this folder.
  std::cerr << kUsage << std::flush;
  return 2;
}

void HeadlessDatabaseUpdate() {
  static DatabaseUpdate update(&UpdateOstrelDatabase);
  // Like the tray's menu item, which stays grey until start-up is complete.
  if (!Ready().isSet()) return;
  update.start([] {
    LogPrintf(Log::Server, "%s - %s", kDatabaseUpdated, CtimeText().c_str());
    ShowServerMessage(kDatabaseUpdated);
  });
}

}  // namespace ostrel::server
