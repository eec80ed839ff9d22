/*
 * Tests the error log that WriteErrorLog appends to and EmptyErrorLog resets, run inside
 * StartDirTest's start directory, whose helpers Put, Text, Mode and StartPath set up and read
 * kErrorLogFile. Each entry must become one line, "text, Code = n", and the file must end up with
 * mode 0600. The tests also cover three other cases: emptying a log left from an earlier run, a
 * directory standing where the log should be, and many threads writing at once. In the threaded
 * case each line is rebuilt exactly, so any torn or repeated line fails.
 */
#include "console/core/errorlog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "startdir_fixture.h"

namespace ostrel {
namespace {

using ErrorLogTest = testing::StartDirTest;

TEST_F(ErrorLogTest, AppendsOneExactLinePerEntry) {
  WriteErrorLog("Socket Error! Unable to send!", 5);
  WriteErrorLog("Unable to allocate!", -12);
  // A negative code keeps its sign in the line: -12 appears as "Code = -12".
  EXPECT_EQ(Text(kErrorLogFile), "Socket Error! Unable to send!, Code = 5\nUnable to allocate!, Code = -12\n");
  EXPECT_EQ(Mode(kErrorLogFile), 0600u);
}

TEST_F(ErrorLogTest, StartUpEmptiesTheLogAndMakesItTheUsersOwn) {
  Put(kErrorLogFile, AsBytes("left from the last run, Code = 1\n"));
  std::filesystem::permissions(StartPath(kErrorLogFile), std::filesystem::perms(0644));
  EmptyErrorLog();
  EXPECT_EQ(Text(kErrorLogFile), "");
  EXPECT_EQ(Mode(kErrorLogFile), 0600u);
}

TEST_F(ErrorLogTest, AnEntryIsDroppedWhenTheLogCannotBeOpened) {
  std::filesystem::create_directory(StartPath(kErrorLogFile));  // not a file
  // The log path is a directory, so neither call can open a file there; both must return quietly
  // and leave the directory in place.
  WriteErrorLog("lost", 1);
  EmptyErrorLog();
  EXPECT_TRUE(std::filesystem::is_directory(StartPath(kErrorLogFile)));
}

TEST_F(ErrorLogTest, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 25;
  // Lines longer than one stdio buffer take several writes each.
  const std::string body(3 * BUFSIZ, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) WriteErrorLog("thread " + std::to_string(t) + " " + body, i);
    });
  for (auto& th : threads) th.join();

  std::istringstream log(Text(kErrorLogFile));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(log, line)) {
    // Searching from index 7 skips the space after "thread" at index 6 and finds the one after the
    // number, so for "thread 3 xxx…" cut is 8 and the name is "thread 3".
    auto cut = line.find(' ', 7);
    ASSERT_NE(cut, std::string::npos) << line.substr(0, 40);
    // The body holds no spaces, so the code is the text after the last space, for example "24".
    std::string code = line.substr(line.rfind(' ') + 1);
    ASSERT_TRUE(line == line.substr(0, cut) + " " + body + ", Code = " + code) << "torn: " << line.substr(0, 40);
    // A key such as "thread 3/24" seen twice means one entry was written twice.
    EXPECT_TRUE(seen.insert(line.substr(0, cut) + "/" + code).second) << "twice: " << line.substr(0, cut);
  }
  // 8 threads × 25 lines must leave 200 distinct keys, so no entry was lost.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace ostrel
