// The command line of the server, and the headless forms of the operator's
// commands: the password and alert dialogs on the command line, and "Update
// Ostrel Database" on SIGHUP.
//
//   ostrel-server                                 the server
//   ostrel-server --configure-password
//   ostrel-server --configure-alerts "pc1;pc2"
//   ostrel-server --version
//   ostrel-server --help
//
// The two forms start no server. They act on "passwd" and "alerts" of the
// working directory with the dialogs' rules, and append the dialogs' lines to
// the logs under the LogPath of "server.conf". A server running meanwhile is
// no obstacle: both files are replaced whole, and the server reads them
// afresh for every check and every alert. Anything else on the command line
// prints the usage and touches nothing.
#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace ostrel::server {

// None when the command line starts the server; else the exit status of what
// it asked for: 0 done, 1 the form failed (the reason said on standard
// error), 2 a command line the server does not take.
std::optional<int> RunCommandLineForm(int argc, char** argv);

// The forms themselves, on given streams. The password form reads three
// lines (current, new, repeated); echo is switched off when `in` is a terminal.
int ConfigurePasswordForm(std::istream& in, std::ostream& out, bool terminal);
// Creates "alerts" with its defaults first when there is none yet.
int ConfigureAlertsForm(std::string_view recipientsUtf8, std::ostream& out);

// SIGHUP: the database update off the main thread, once start-up is complete.
void HeadlessDatabaseUpdate();

}  // namespace ostrel::server
