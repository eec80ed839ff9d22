// The console's command line, decided before any display is needed:
//
//   ostrel              the console
//   ostrel --version
//   ostrel --help (or -h)
//
// and the toolkit's own options (-platform, -display, -style, -session, ...),
// which are left to it. Anything else prints the usage and starts nothing.
#pragma once

#include <iosfwd>
#include <optional>

namespace ostrel {

// None when the command line starts the console; else the exit status: 0
// for what was asked (said on `out`), 2 for a command line the console does
// not take (the usage on `err`).
std::optional<int> ConsoleCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace ostrel
