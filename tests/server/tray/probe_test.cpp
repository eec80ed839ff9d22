// The display probe, in a program of its own: no application object may exist
// before it, as in the server.
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "server/tray/tray.h"

namespace ostrel::server {
namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TrayProbe Probe() {
  static char name[] = "ostrel-server";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  return ProbeTray(argc, argv);
}

// A display that cannot be reached makes the toolkit end the process; the
// probe must come back with the reason instead, so the server runs headless.
TEST(TrayProbe, AMissingOrUnreachableDisplayIsAReasonNeverAnAbort) {
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv platform("QT_QPA_PLATFORM", nullptr);  // the platform a desktop session uses
  {
    ScopedEnv display("DISPLAY", nullptr);
    TrayProbe none = Probe();
    EXPECT_FALSE(none.available);
    EXPECT_NE(none.why.find("not set"), std::string::npos) << none.why;
  }
  struct stat st {};
  ASSERT_NE(::stat("/tmp/.X11-unix/X9377", &st), 0) << "display :9377 exists here";
  ScopedEnv display("DISPLAY", ":9377");
  TrayProbe unreachable = Probe();
  EXPECT_FALSE(unreachable.available);
  EXPECT_NE(unreachable.why.find(":9377"), std::string::npos) << unreachable.why;
  EXPECT_NE(unreachable.why.find("cannot be reached"), std::string::npos) << unreachable.why;
}

}  // namespace
}  // namespace ostrel::server
