// The memory every open note holds together: accounts take from one budget,
// charge past it only when told, give everything back when they end, and
// the windows waiting for room are woken in the order they began to wait.
#include "console/notes/notememory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

TEST(NoteMemory, AccountsShareOneBudget) {
  NoteMemory memory(100);
  NoteMemoryAccount a(memory), b(memory);
  EXPECT_TRUE(a.Take(60));
  EXPECT_FALSE(b.Take(41));
  EXPECT_EQ(b.Held(), 0u);
  EXPECT_TRUE(b.Take(40));
  EXPECT_EQ(memory.Left(), 0u);
  b.Charge(30);
  EXPECT_EQ(memory.Used(), 130u);
  EXPECT_EQ(memory.Left(), 0u);
  {
    NoteMemoryAccount gone(memory);
    gone.Charge(500);
  }
  EXPECT_EQ(memory.Used(), 130u);
  a.Give(1000);  // no more than it holds
  EXPECT_EQ(a.Held(), 0u);
  EXPECT_EQ(memory.Used(), 70u);
  EXPECT_EQ(memory.Left(), 30u);
}

TEST(NoteMemory, WindowsWaitingForRoomAreWokenInTurnWhenMemoryComesBack) {
  NoteMemory memory(100);
  auto full = std::make_unique<NoteMemoryAccount>(memory);
  ASSERT_TRUE(full->Take(100));
  std::vector<std::string> woken;
  NoteMemoryAccount first(memory), second(memory), again(memory);
  first.WaitForRoom([&] { woken.push_back("first"); });
  second.WaitForRoom([&] { woken.push_back("second"); });
  // Waiting again within its wake: woken the next time, not this one.
  std::function<void()> wakeAgain = [&] {
    woken.push_back("again");
    again.WaitForRoom(wakeAgain);
  };
  again.WaitForRoom(wakeAgain);
  {
    NoteMemoryAccount gone(memory);
    gone.WaitForRoom([&] { woken.push_back("gone"); });
  }
  EXPECT_TRUE(woken.empty());
  EXPECT_TRUE(first.Waiting());

  full->Give(10);
  EXPECT_EQ(woken, (std::vector<std::string>{"first", "second", "again"}));
  EXPECT_FALSE(first.Waiting());
  EXPECT_TRUE(again.Waiting());
  // Waiting on, each keeps its place, whoever comes back first; one done
  // waiting goes to the back.
  second.WaitForRoom([&] { woken.push_back("second"); });
  first.WaitForRoom([&] { woken.push_back("first"); });
  again.WaitForRoom(nullptr);
  again.WaitForRoom([&] { woken.push_back("again"); });
  woken.clear();
  full.reset();
  EXPECT_EQ(woken, (std::vector<std::string>{"first", "second", "again"}));
  // Taking is not giving back.
  EXPECT_TRUE(first.Take(5));
  EXPECT_EQ(woken.size(), 3u);
}

}  // namespace
}  // namespace ostrel
