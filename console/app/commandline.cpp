// The console's command line.
#include "console/app/commandline.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <string_view>

#include "platform/version.h"

namespace ostrel {
namespace {

// Goes to err, with exit status 2, for any command line the console does not take.
constexpr char kUsage[] =
    "usage: ostrel             the console, on the desktop session's display\n"
    "       ostrel --version   the version\n"
    "       ostrel --help, -h  this text\n"
    "The toolkit's own options (-platform, -display, -style, -session, ...) are taken too.\n";

// The toolkit's documented options, taken with one dash or two; those of
// the second list take a value, after "=" or as the next argument.
constexpr std::array<std::string_view, 4> kToolkitFlags{"widgetcount", "reverse", "nograb", "dograb"};
constexpr std::array<std::string_view, 15> kToolkitValued{
    "style",      "stylesheet",     "platform",    "platformpluginpath", "platformtheme",
    "plugin",     "qwindowgeometry", "qwindowicon", "qwindowtitle",       "session",
    "display",    "geometry",       "qmljsdebugger", "dialogs",          "fontengine"};

template <std::size_t N>
bool In(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether every argument is one of the toolkit's options.
bool OnlyToolkitOptions(int argc, const char* const* argv) {
  // Index 0 is the program name; with no further arguments the loop never runs and the console
  // starts.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with('-')) return false;
    // One or two leading dashes are stripped, so -style and --style are the same; a lone dash
    // leaves an empty name, which matches nothing.
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    std::size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    // A flag is accepted only without "="; -reverse=1 falls through and fails, because reverse is
    // not a valued option.
    if (In(kToolkitFlags, name) && eq == std::string_view::npos) continue;
    if (!In(kToolkitValued, name)) return false;
    // Without "=", the next argument is consumed as the value, so -display :0 skips :0; a valued
    // option last on the line has no value and fails.
    if (eq == std::string_view::npos && ++i >= argc) return false;
  }
  return true;
}

}  // namespace

std::optional<int> ConsoleCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Help counts only as the sole argument; "--help -style x" reaches the toolkit check, which
  // rejects --help.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    out << kUsage << std::flush;
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    out << "ostrel " << kOstrelVersion << "\n" << std::flush;
    return 0;
  }
  if (OnlyToolkitOptions(argc, argv)) return std::nullopt;
  err << kUsage << std::flush;
  return 2;
}

}  // namespace ostrel
