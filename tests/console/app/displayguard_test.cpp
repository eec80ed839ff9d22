// The console without a display: one line saying so and how to name one,
// and status 1, instead of the toolkit's abort.
#include "console/app/displayguard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Declared so that RunConsole can copy the sanitizer and PATH variables of this process into the
// child's environment.
extern char** environ;

namespace ostrel {
namespace {

// Each case pairs the display asked for and WAYLAND_DISPLAY with the words the line must name; the
// last case shows that a set DISPLAY is named ahead of WAYLAND_DISPLAY.
TEST(NoDisplayLine, NamesWhatWasTriedAndHowToNameADisplay) {
  struct Case {
    RequestedDisplay display;
    const char* wayland;
    const char* tried;
  } cases[] = {
      {{"", false}, "", "(DISPLAY and WAYLAND_DISPLAY are not set)"},
      {{":9", false}, "", "(DISPLAY=:9)"},
      {{"host:1", true}, "", "(-display host:1)"},
      {{"", false}, "wayland-1", "(WAYLAND_DISPLAY=wayland-1)"},
      {{":9", false}, "wayland-1", "(DISPLAY=:9)"},
  };
  for (const Case& c : cases) {
    std::string line = NoDisplayLine(c.display, c.wayland);
    EXPECT_TRUE(line.starts_with("ostrel: no display could be reached ")) << line;
    EXPECT_NE(line.find(c.tried), std::string::npos) << line;
    // Whatever was tried, every line ends with the same hint and stays on one line.
    EXPECT_NE(line.find("DISPLAY=:0 ostrel, or ostrel -display :0"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

TEST(NoDisplayLine, TheCommandLinesDisplayComesBeforeTheEnvironments) {
  const char* was = std::getenv("DISPLAY");
  // Copied, because setenv below may invalidate the pointer that getenv returned.
  std::string before = was ? was : "";
  ::setenv("DISPLAY", ":7", 1);
  const char* plain[] = {"ostrel"};
  const char* named[] = {"ostrel", "-style", "fusion", "-display", ":3"};
  const char* dashed[] = {"ostrel", "--display", ":4"};
  EXPECT_EQ(DisplayAskedFor(1, plain).name, ":7");
  EXPECT_FALSE(DisplayAskedFor(1, plain).fromCommandLine);
  // -display is found even after other toolkit options, and --display works the same way.
  EXPECT_EQ(DisplayAskedFor(5, named).name, ":3");
  EXPECT_TRUE(DisplayAskedFor(5, named).fromCommandLine);
  EXPECT_EQ(DisplayAskedFor(3, dashed).name, ":4");
  ::unsetenv("DISPLAY");
  EXPECT_EQ(DisplayAskedFor(1, plain).name, "");
  // DISPLAY is put back only if it was set; otherwise it stays unset, as it was.
  if (was) ::setenv("DISPLAY", before.c_str(), 1);
}

struct Ran {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string err;
};

// The built console with only the variables given (and the sanitizers'),
// no toolkit platform named: as on a terminal with no desktop.
Ran RunConsole(const std::vector<std::string>& args, std::vector<std::string> env) {
  // Only sanitizer settings and PATH are inherited, so DISPLAY, WAYLAND_DISPLAY and any toolkit
  // platform in the test's own environment never reach the console.
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    if (var.starts_with("ASAN_") || var.starts_with("UBSAN_") || var.starts_with("LSAN_") ||
        var.starts_with("PATH="))
      env.push_back(var);
  }
  // argv starts with the built console's path, and both argv and envp end in a null entry, as
  // posix_spawn requires.
  std::vector<char*> argv{const_cast<char*>(OSTREL_CONSOLE_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // env is taken by value, so the pointers from data() stay valid until the spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // mkstemp fills in the XXXXXX to make a new file for the child's stderr; stdout goes to
  // /dev/null, so only stderr is compared.
  char errPath[] = "/tmp/ostrel-nodisplay-XXXXXX";
  int errFd = ::mkstemp(errPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  Ran ran;
  // If the spawn fails, status stays -1 and the test's check of status 1 fails.
  if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // For example, an abort by SIGABRT (6) gives 134, which keeps a toolkit abort apart from a
    // deliberate exit with status 1.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  char buf[4096];
  ssize_t n;
  ::lseek(errFd, 0, SEEK_SET);
  while ((n = ::read(errFd, buf, sizeof buf)) > 0) ran.err.append(buf, static_cast<std::size_t>(n));
  ::close(errFd);
  ::unlink(errPath);
  return ran;
}

TEST(ConsoleWithoutDisplay, SaysSoOnOneLineAndEndsWithStatusOne) {
  struct Case {
    std::vector<std::string> args, env;
    RequestedDisplay said;
  } cases[] = {
      {{}, {"HOME=/nonexistent"}, {"", false}},
      // No X server listens on display 4242 of this machine.
      {{}, {"HOME=/nonexistent", "DISPLAY=:4242"}, {":4242", false}},
      {{"-display", ":4243"}, {"HOME=/nonexistent", "DISPLAY=:4242"}, {":4243", true}},
  };
  for (const Case& c : cases) {
    Ran ran = RunConsole(c.args, c.env);
    EXPECT_EQ(ran.status, 1) << ran.err;
    // All of stderr must be exactly the one line and a newline, built with an empty Wayland name
    // because no case sets WAYLAND_DISPLAY.
    EXPECT_EQ(ran.err, NoDisplayLine(c.said, "") + "\n");
  }
}

}  // namespace
}  // namespace ostrel
