// The server link's state machine on a fake clock: every row of the state
// table, the polls it answers, and when it polls and gives up.
#include "console/core/link/linkstate.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/codes.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using TimePoint = ServerLinkState::TimePoint;

// Both endpoints keep the address in network order through NetOrder and the port in host order.
const Endpoint kServer{NetOrder(0x0A000001), 6502};  // 10.0.0.1
const Endpoint kOther{NetOrder(0x0A000002), 6502};   // 10.0.0.2

// Drives one state machine through datagrams and time.
struct Link {
  ServerLinkState state;
  // The fake clock starts at the zero TimePoint and moves only through polls, never through
  // receive.
  TimePoint now{};
  // Every LinkActions the machine returned, in order, so a test can look at what a step asked for
  // afterwards.
  std::vector<LinkActions> log;

  // What start asks for lands in log[0], which is where the first test finds the immediate poll.
  Link() { log.push_back(state.start(now)); }
  LinkActions receive(std::uint16_t code, Endpoint from = kServer) {
    log.push_back(state.onDatagram(code, from, now));
    return log.back();
  }
  // Moves the clock and fires what is due, deadline by deadline.
  int polls(std::chrono::milliseconds d) {
    int sent = 0;
    TimePoint end = now + d;
    // The deadline is read again on each turn because onTime sets the next one; a deadline that
    // falls exactly at end still fires, so polls(1s) after polls(24s) reaches a 25 s watchdog.
    while (state.nextDeadline() && *state.nextDeadline() <= end) {
      // Setting the clock to the deadline itself, not to end, makes the next deadline count from
      // the moment this one fired.
      now = *state.nextDeadline();
      LinkActions a = state.onTime(now);
      // Only broadcast polls are counted; watchdog firings show up in the log alone.
      sent += a.broadcastPoll;
      log.push_back(a);
    }
    now = end;
    return sent;
  }
  void toConnected() { receive(SERVER_REPLY); }
  // After the reply, 25 s of silence lets the watchdog fire, which leaves the machine Lost.
  void toLost() {
    toConnected();
    polls(25s);
  }
  void toServerDown() {
    toConnected();
    receive(SERVER_DOWN);
  }
};

TEST(ServerLinkState, SearchingPollsAtOnceThenEveryTenSecondsAndAnswersNothing) {
  Link link;
  EXPECT_TRUE(link.log[0].broadcastPoll);
  EXPECT_EQ(link.state.phase(), LinkPhase::Searching);
  // Polls fall at 10, 20 and 30 s; the one made at start is in log[0] and is not counted here.
  EXPECT_EQ(link.polls(35s), 3);
  // Polls from anyone are not answered while searching, and do not make a server.
  EXPECT_FALSE(link.receive(GETSYSINFO).answer);
  EXPECT_FALSE(link.receive(GETSYSSTATE).answer);
  EXPECT_EQ(link.state.server().addr, 0u);
  EXPECT_FALSE(link.state.connected());
}

TEST(ServerLinkState, EveryDatagramWhileSearchingRestartsThePollPeriod) {
  Link link;
  link.polls(9s);
  // An unknown code at 9 s still resets the period, so the next poll is due at 19 s: none by 18 s,
  // and one at exactly 19 s.
  link.receive(0x7777);
  EXPECT_EQ(link.polls(9s), 0);
  EXPECT_EQ(link.polls(1s), 1);
}

TEST(ServerLinkState, EachRowOfTheStateTable) {
  struct Row {
    const char* name;
    // The step that brings the machine to the row's starting phase; nullptr keeps the fresh
    // Searching machine.
    void (Link::*from)();
    std::uint16_t code;
    LinkPhase phase;
    bool polling;
    bool connected;
  };
  const Row rows[] = {
      {"searching + SERVER_REPLY", nullptr, SERVER_REPLY, LinkPhase::Connected, false, true},
      {"searching + SERVER_UP", nullptr, SERVER_UP, LinkPhase::Connected, false, true},
      {"searching + SERVER_DOWN", nullptr, SERVER_DOWN, LinkPhase::Searching, true, false},
      {"connected + SERVER_REPLY", &Link::toConnected, SERVER_REPLY, LinkPhase::Connected, false, true},
      {"connected + SERVER_UP", &Link::toConnected, SERVER_UP, LinkPhase::Connected, false, true},
      {"connected + SERVER_DOWN", &Link::toConnected, SERVER_DOWN, LinkPhase::ServerDown, true, false},
      {"lost + SERVER_REPLY", &Link::toLost, SERVER_REPLY, LinkPhase::Connected, false, true},
      {"lost + SERVER_UP", &Link::toLost, SERVER_UP, LinkPhase::Connected, false, true},
      {"lost + SERVER_DOWN", &Link::toLost, SERVER_DOWN, LinkPhase::ServerDown, true, false},
      {"server down + SERVER_REPLY", &Link::toServerDown, SERVER_REPLY, LinkPhase::Connected, false, true},
      // The server's own announcement does not stop the polling: its reply to the next poll does.
      {"server down + SERVER_UP", &Link::toServerDown, SERVER_UP, LinkPhase::Connected, true, true},
      {"server down + SERVER_DOWN", &Link::toServerDown, SERVER_DOWN, LinkPhase::ServerDown, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Link link;
    if (row.from) (link.*row.from)();
    LinkActions a = link.receive(row.code);
    EXPECT_EQ(link.state.phase(), row.phase);
    EXPECT_EQ(link.state.polling(), row.polling);
    EXPECT_EQ(link.state.connected(), row.connected);
    EXPECT_EQ(link.state.watching(), row.phase != LinkPhase::Searching);  // the watchdog runs on once a server was heard
    // A row that leaves searching must also return a tray look: connected with the server's
    // address, or not connected with address zero.
    if (row.phase != LinkPhase::Searching) {
      ASSERT_TRUE(a.tray);
      EXPECT_EQ(*a.tray, (TrayLook{row.connected, row.connected ? kServer.addr : 0}));
    }
  }
}

TEST(ServerLinkState, WatchdogForgetsTheLoginEveryTwentyFiveSecondsAndDoesNotPoll) {
  Link link;
  link.toConnected();
  link.polls(24s);
  EXPECT_TRUE(link.state.connected());
  link.log.clear();
  // 25 s after the reply, only the watchdog fires: no poll, the login is dropped and the tray
  // returns to the empty look.
  EXPECT_EQ(link.polls(1s), 0);
  ASSERT_EQ(link.log.size(), 1u);
  EXPECT_TRUE(link.log[0].forgetLogin);
  EXPECT_EQ(*link.log[0].tray, TrayLook{});
  EXPECT_EQ(link.state.phase(), LinkPhase::Lost);
  // It goes on every 25 s, and nothing polls meanwhile.
  link.log.clear();
  // Between 25 s and 75 s the watchdog fires twice, at 50 and 75 s, and those two firings are the
  // whole log.
  EXPECT_EQ(link.polls(50s), 0);
  EXPECT_EQ(link.log.size(), 2u);
  // SERVER_UP restarts the watchdog.
  link.receive(SERVER_UP);
  link.log.clear();
  link.polls(24s);
  EXPECT_TRUE(link.log.empty());
}

TEST(ServerLinkState, AfterServerDownItPollsAndTheWatchdogGoesOn) {
  Link link;
  link.toConnected();
  link.polls(10s);
  link.receive(SERVER_DOWN);
  // SERVER_DOWN at 10 s starts polling, and the first poll falls at 20 s.
  EXPECT_EQ(link.polls(10s), 1);
  link.log.clear();
  link.polls(5s);  // 25 s after the last SERVER_REPLY
  // The watchdog is still timed from the reply at 0 s, because SERVER_DOWN did not restart it.
  ASSERT_EQ(link.log.size(), 1u);
  EXPECT_TRUE(link.log[0].forgetLogin);
  // Polling keeps its own 10 s beat beside the watchdog, so the next poll falls at 30 s.
  EXPECT_EQ(link.polls(10s), 1);
}

TEST(ServerLinkState, PollsAreAnsweredOnlyFromTheServerWhileConnected) {
  Link link;
  link.toConnected();
  EXPECT_EQ(link.receive(GETSYSINFO).answer, GETSYSINFO);
  EXPECT_EQ(link.receive(GETSYSSTATE).answer, GETSYSSTATE);
  // Even while connected, a poll from another address gets no answer.
  EXPECT_FALSE(link.receive(GETSYSINFO, kOther).answer);
  link.polls(25s);
  EXPECT_FALSE(link.receive(GETSYSINFO).answer);
  link.receive(SERVER_REPLY);
  link.receive(SERVER_DOWN);
  // In ServerDown, after a fresh reply, polls still go unanswered.
  EXPECT_FALSE(link.receive(GETSYSSTATE).answer);
  // Codes that are not the link's are passed over.
  LinkActions a = link.receive(CLIENT_POLL);
  EXPECT_FALSE(a.answer || a.tray || a.broadcastPoll || a.forgetLogin);
}

TEST(ServerLinkState, AnotherServerIsFollowedAndEndsTheLogin) {
  Link link;
  link.toConnected();
  // A repeated SERVER_UP from the known server keeps the login.
  EXPECT_FALSE(link.receive(SERVER_UP).forgetLogin);
  // SERVER_UP from kOther switches to that server: it reports the new address, drops the login and
  // shows kOther in the tray.
  LinkActions a = link.receive(SERVER_UP, kOther);
  EXPECT_EQ(a.newServer, kOther.addr);
  EXPECT_TRUE(a.forgetLogin);
  EXPECT_EQ(link.state.server().addr, kOther.addr);
  EXPECT_EQ(*a.tray, (TrayLook{true, kOther.addr}));
  EXPECT_FALSE(link.receive(GETSYSINFO).answer);
  EXPECT_TRUE(link.receive(GETSYSINFO, kOther).answer);
}

TEST(ServerLinkState, TrayTips) {
  EXPECT_EQ(TrayTip({}), "Ostrel : Detecting server...");
  EXPECT_EQ(TrayTip({true, NetOrder(0xC0A80105)}), "Ostrel : Connected to 192.168.1.5");
}

}  // namespace
}  // namespace ostrel
