// The main frame's decisions: modal windows, the first showing, the
// progress steps, the history timer and the latest-value hand-over.
#include "console/core/framestate.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ostrel {
namespace {

TEST(FrameState, OneModalWindowAtATime) {
  FrameState state;
  EXPECT_FALSE(state.AnyModalOpen());
  EXPECT_TRUE(state.BeginModal(ModalWindow::About));
  EXPECT_TRUE(state.AnyModalOpen());
  EXPECT_FALSE(state.BeginModal(ModalWindow::Query));
  EXPECT_FALSE(state.BeginModal(ModalWindow::About));
  state.EndModal(ModalWindow::About);
  EXPECT_FALSE(state.AnyModalOpen());
  EXPECT_TRUE(state.BeginModal(ModalWindow::SystemInformation));
}

TEST(FrameState, FirstShowOnceAndProgressRunsZeroToTen) {
  FrameState state;
  EXPECT_TRUE(state.TakeFirstShow());
  EXPECT_FALSE(state.TakeFirstShow());
  state.StartProgress();
  std::vector<int> steps;
  for (int i = 0; i < 12; ++i) steps.push_back(state.StepProgress());
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1}));
  state.StopProgress();
  EXPECT_EQ(state.Progress(), 0);
  EXPECT_FALSE(state.ProgressRunning());
}

// The Tavrolix path rule on real files: only an absolute path that exists
// starts anything; an executable regular file runs, anything else opens.
TEST(FrameState, TavrolixRunsAnExecutableAndOpensAnythingElseThatExists) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tavrolix-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "tool") << "#!/bin/sh\n";
  fs::permissions(dir / "tool", fs::perms::owner_all);
  std::ofstream(dir / "notes.txt") << "plain";
  fs::permissions(dir / "notes.txt", fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    std::string path;
    TavrolixLaunch launch;
  } cases[] = {
      {"", TavrolixLaunch::None},
      {"tool", TavrolixLaunch::None},  // relative
      {(dir / "missing").string(), TavrolixLaunch::None},
      {(dir / "tool").string(), TavrolixLaunch::RunInFolder},
      {(dir / "notes.txt").string(), TavrolixLaunch::OpenAsDocument},
      {dir.string(), TavrolixLaunch::OpenAsDocument},
  };
  for (const auto& c : cases) EXPECT_EQ(DecideTavrolix(c.path), c.launch) << c.path;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel
