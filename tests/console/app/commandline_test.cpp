// The console's command line, decided before any display is needed.
#include "console/app/commandline.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace ostrel {
namespace {

// status stays empty when the command line leaves the console to start, and holds an exit status
// when the arguments were answered or refused; out and err hold what was written to each stream.
struct Outcome {
  std::optional<int> status;
  std::string out, err;
};

Outcome CommandLine(std::vector<const char*> args) {
  // Puts the program name first, as argv[0] would be, so each case lists only its own arguments:
  // for {"--help"} the call sees an argument count of 2.
  args.insert(args.begin(), "ostrel");
  std::ostringstream out, err;
  Outcome o;
  o.status = ConsoleCommandLine(static_cast<int>(args.size()), args.data(), out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

TEST(ConsoleCommandLine, HelpAndVersionNeedNoDisplay) {
  for (const char* asked : {"--help", "-h"}) {
    Outcome help = CommandLine({asked});
    EXPECT_EQ(help.status, 0) << asked;
    EXPECT_NE(help.out.find("usage: ostrel"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "") << asked;
  }
  Outcome version = CommandLine({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("ostrel ")) << version.out;
}

// The toolkit's own options, with their values, pass through to start the console and print
// nothing; anything else is refused.
TEST(ConsoleCommandLine, TheToolkitsOptionsStartTheConsoleAnythingElseIsRefused) {
  const std::vector<const char*> starts[] = {
      {},          {"-platform", "offscreen"}, {"--platform", "xcb"},          {"-style=fusion"},
      {"-reverse"}, {"-qwindowtitle", "Desk"}, {"-session", "1234", "-display", ":0"},
  };
  for (const auto& args : starts) {
    Outcome o = CommandLine(args);
    EXPECT_EQ(o.status, std::nullopt) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(o.out + o.err, "");
  }
  // Refused: an unknown option, help or version with anything after it, -platform with no value,
  // -reverse given a value and a stray word after a complete option.
  const std::vector<const char*> refused[] = {
      {"--bogus"}, {"-help"}, {"notes.txt"}, {"--help", "x"}, {"--version", "-reverse"}, {"-platform"},
      {"-reverse=1"}, {"-platform", "offscreen", "extra"},
  };
  for (const auto& args : refused) {
    Outcome o = CommandLine(args);
    // Every refused case is non-empty, so args[0] is always there to label a failure.
    EXPECT_EQ(o.status, 2) << args[0];
    EXPECT_NE(o.err.find("usage: ostrel"), std::string::npos) << args[0];
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
}  // namespace ostrel
