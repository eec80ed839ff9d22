// The history client: its texts, its decisions on a fake clock with a fake
// source and window, and the shape cut from the window's bitmap.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "console/core/profile.h"
#include "console/history/bitmapregion.h"
#include "console/history/yorewireclient.h"
#include "console/history/yorewiresource.h"
#include "memoryprofile.h"
#include "testkit/postedcalls.h"

namespace ostrel {
namespace {

TEST(YorewireText, HeaderBodyAndLinkAsTheWindowShowsThem) {
  // The body's first line takes the day and month from this date but the year from the item, so
  // "1953" with 5 March gives "05 March, 1953".
  const CivilDate march5{5, 3, 2025};
  const struct {
    const char* name;
    YorewireTexts texts;
    YorewireDisplay shown;
  } cases[] = {
      {"plain item",
       {"Stalin dies.", "1953", "Soviet Union", "https://example.org/Stalin"},
       {"Soviet Union", "05 March, 1953\nStalin dies.", "https://example.org/Stalin"}},
      {"no title gives the default header",
       {"Something.", "1900", "  \t", ""},
       {"This day in history.", "05 March, 1900\nSomething.", ""}},
      {"News label, line breaks, and words or times with colons kept",
       {"  news:  Newsweek reports\r\nat 10:30:\nall well.  ", "1969", "Title", ""},
       {"Title", "05 March, 1969\nNewsweek reports at 10:30: all well.", ""}},
      {"URL label stripped, the link's case and colons kept",
       {"x", "1", "t", "  Url :  HTTP://Example.org:8080/A  "},
       {"t", "05 March, 1\nx", "HTTP://Example.org:8080/A"}},
      {"a link without the label stays whole",
       {"x", "1", "t", "URLs://odd"},
       {"t", "05 March, 1\nx", "URLs://odd"}},
  };
  // The case name is streamed so a failing case can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(BuildYorewireDisplay(c.texts, march5), c.shown) << c.name;
  // FormatDayMonthYear has no comma after the month. FormatDayMonth pads the day to two digits, as
  // in "01 January".
  EXPECT_EQ(FormatDayMonthYear({31, 12, 1999}), "31 December 1999");
  EXPECT_EQ(FormatDayMonth({1, 1, 2000}), "01 January");
}

// ---- the client on a fake clock ---------------------------------------------------

// The source, the window and timer 5 in one fake; what happens is written
// to a log of short lines.
class FakeHistory : public YorewireSource, public YorewireView, public YorewireClock {
 public:
  bool Registered() override { return registered; }
  // The log tells user fetches from automatic ones. The replay loop reads the last of these lines
  // to pick the `user` flag it passes back with the answer.
  void StartFetch(bool user) override { log.push_back(user ? "fetch user" : "fetch auto"); }

  // The window exists while `at` holds a position. Create sets it and Destroy clears it.
  bool Exists() const override { return at.has_value(); }
  void Create(Point p) override {
    at = p;
    log.push_back("show at " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void SetTexts(const YorewireDisplay& t) override { log.push_back("texts " + t.header); }
  // `at` is dereferenced unchecked, so this is only asked while the window exists.
  Point Position() const override { return *at; }
  void Destroy() override {
    at.reset();
    log.push_back("destroyed");
  }
  void Inform(const std::string& text) override { log.push_back("box " + text); }

  // The fake keeps a single due time, so each StartTimer replaces any earlier one.
  void StartTimer(int ms) override { due = now + ms; }
  CivilDate Today() override { return {5, 3, 2025}; }

  // Time goes on; timer 5 fires when it is due.
  void Advance(long ms, CYorewireClient& client) {
    // Timers fire in order up to `until`. The loop lets one that OnYorewireTimer starts inside the
    // span fire in the same call. For example, with the timer due at 2100, Advance(2099) fires
    // nothing, and a further Advance(1) fires it at exactly 2100.
    long until = now + ms;
    while (due && *due <= until) {
      now = *due;
      due.reset();
      client.OnYorewireTimer();
    }
    now = until;
  }

  // These fields are public so that a case can set them directly: registration, the fake clock in
  // ms, the pending due time, and the window's position.
  bool registered = true;
  long now = 0;
  std::optional<long> due;
  std::optional<Point> at;
  std::vector<std::string> log;
};

// One action of a case. For Item, `ms` is the index into kItems, not a time.
struct Step {
  enum Kind { Wait, Item, Nothing, Tray, Next, Close, MoveTo } kind;
  long ms = 0;  // Wait: how long; Item: which item (its title's number)
  Point to{};
};

// Item 0 shows the header "Item 1" and item 1 shows "Item 2". These are the names the log's
// "texts" lines carry.
const YorewireTexts kItems[] = {{"one", "1901", "Item 1", ""}, {"two", "1902", "Item 2", ""}};

// The three combinations checked here: both true gives the automatic fetch, only the second true
// gives the user's, and neither gives no fetch.
TEST(YorewireClient, HistoryTimerPrefersTheAutomaticDisplay) {
  EXPECT_EQ(YorewireTimerFetch(true, true), YorewireFetch::Automatic);
  EXPECT_EQ(YorewireTimerFetch(false, true), YorewireFetch::UserRequest);
  EXPECT_EQ(YorewireTimerFetch(false, false), YorewireFetch::None);
}

// Each case starts the client with DisplayYorewire set, replays its steps and compares the whole
// log. In the first case the first timer fires 2100 ms after Start: a wait of 2099 leaves the log
// empty, and one more millisecond gives "fetch auto".
TEST(YorewireClient, DecisionsOnAFakeClock) {
  using S = Step;
  const struct {
    const char* name;
    int display;  // DisplayYorewire
    bool registered;
    // The steps run in order after Start. A Wait advances the fake clock, and a due timer reaches
    // the client only through Advance.
    std::vector<Step> steps;
    std::vector<std::string> log;
  } cases[] = {
      {"on at start: shown at about 2.1 s at (100, 100)", 1, true,
       {{S::Wait, 2099}, {S::Wait, 1}, {S::Item, 0}},
       {"fetch auto", "show at 100,100", "texts Item 1"}},
      {"off at start: nothing, not even a fetch; the tray shows it", 0, true,
       {{S::Wait, 2100 + 3 * 900'000}, {S::Tray}, {S::Item, 0}},
       {"fetch user", "show at 100,100", "texts Item 1"}},
      {"an automatic fetch without an item is tried again 15 minutes later", 1, true,
       {{S::Wait, 2100}, {S::Nothing}, {S::Wait, 899'999}, {S::Wait, 1}, {S::Item, 0}, {S::Wait, 900'000}},
       {"fetch auto", "fetch auto", "show at 100,100", "texts Item 1"}},
      {"a user's fetch without an item gives one box", 1, true,
       {{S::Tray}, {S::Nothing}, {S::Wait, 2100}},
       {"fetch user", "box No Yorewire server found.", "fetch auto"}},
      {"a second start while one runs says so; the first then shows", 1, true,
       {{S::Wait, 2100}, {S::Tray}, {S::Item, 0}},
       {"fetch auto", "box Yorewire in progress", "show at 100,100", "texts Item 1"}},
      {"Next replaces the texts in place", 1, true,
       {{S::Wait, 2100}, {S::Item, 0}, {S::Next}, {S::Item, 1}},
       {"fetch auto", "show at 100,100", "texts Item 1", "fetch user", "texts Item 2"}},
      {"Close keeps the position for the next showing", 1, true,
       {{S::Wait, 2100}, {S::Item, 0}, {S::MoveTo, 0, {0, 0}}, {S::Close}, {S::Tray}, {S::Item, 1}},
       {"fetch auto", "show at 100,100", "texts Item 1", "destroyed", "fetch user", "show at 0,0", "texts Item 2"}},
      {"after the first showing the timer fetches nothing more", 1, true,
       {{S::Wait, 2100}, {S::Item, 0}, {S::Wait, 5 * 900'000}},
       {"fetch auto", "show at 100,100", "texts Item 1"}},
      {"without the history component nothing happens at all", 1, false,
       {{S::Wait, 2100 + 900'000}, {S::Tray}, {S::Next}},
       {}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh store, so a position or date written in one case never reaches the
    // next.
    testing::MemoryProfileStore store;
    testing::ProfileStoreScope scope(&store);
    // The setting is in the store before the client is made and started.
    WriteProfileInt(ProfileKey::DisplayYorewire, c.display);
    FakeHistory fake;
    fake.registered = c.registered;
    // One fake plays the source, the view and the clock together.
    CYorewireClient client(fake, fake, fake);
    client.Start();
    bool lastUser = false;
    for (const Step& s : c.steps) {
      // lastUser carries the kind of the most recent fetch. A step that starts no fetch leaves it
      // as it was.
      if (!fake.log.empty() && fake.log.back().starts_with("fetch")) lastUser = fake.log.back() == "fetch user";
      switch (s.kind) {
        case S::Wait: fake.Advance(s.ms, client); break;
        case S::Item: client.OnYorewireReady(lastUser, kItems[s.ms]); break;
        case S::Nothing: client.OnYorewireReady(lastUser, {}); break;
        case S::Tray: client.OnYorewire(); break;
        case S::Next: client.OnYorewireCommand(ID_YOREWIRE_NEXT); break;
        case S::Close: client.OnYorewireCommand(ID_YOREWIRE_CLOSE); break;
        // This moves the fake window directly, as a user's drag would, so Close reads the new spot
        // through Position.
        case S::MoveTo: fake.at = s.to; break;
      }
    }
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}

// No Start is called here; the tray command alone fetches and shows. The date written comes from
// the fake's Today.
TEST(YorewireClient, EachShowingWritesTheDateAndCloseThePosition) {
  testing::MemoryProfileStore store;
  testing::ProfileStoreScope scope(&store);
  FakeHistory fake;
  CYorewireClient client(fake, fake, fake);
  client.OnYorewire();
  client.OnYorewireReady(true, kItems[0]);
  EXPECT_EQ(GetProfileString(ProfileKey::LastYorewireDisplayTime), "05 March 2025");
  fake.at = Point{-20, 7};  // a position on no screen's edge still counts
  client.OnYorewireCommand(ID_YOREWIRE_CLOSE);
  EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewirePosX), -20);
  EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewirePosY), 7);
  // No user request stays pending once its item has been shown and the window closed.
  EXPECT_FALSE(client.UserRequestPending());
}

// ---- the library, loaded when it is there ---------------------------------------

// The console does not link the history library: one that is missing, or is
// not the history library, leaves the feature unregistered; the real one
// binds its four exports and says whether its component is there.
TEST(YwireLibrary, LoadedByNameWhenItIsThere) {
  // Each failed load writes its reason into `why`.
  std::string why;
  // A library that cannot be found gives a reason naming the file asked for.
  EXPECT_FALSE(LoadYwire("libostrel-no-such-history.so.1", &why));
  EXPECT_NE(why.find("libostrel-no-such-history.so.1"), std::string::npos) << why;
  // A library that loads but lacks the exports fails with the loader's undefined-symbol reason.
  EXPECT_FALSE(LoadYwire(DRIFTCARD_LIBRARY, &why));
  EXPECT_NE(why.find("undefined symbol"), std::string::npos) << why;

  std::optional<YwireExports> ywire = LoadYwire(YWIRE_LIBRARY, &why);
  ASSERT_TRUE(ywire) << why;
  ::setenv("OSTREL_HISTORY_CONF", "/nonexistent/history.conf", 1);
  // With the configuration path pointing at nothing, the loaded library reports the component as
  // not registered.
  EXPECT_EQ(ywire->registered(), 0);
  char* t[4] = {nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(ywire->getToday(&t[0], &t[1], &t[2], &t[3], 6900, "history__", "u", "p"), 0);
  int code = 0;
  EXPECT_NE(ywire->failure(&code), nullptr);  // nothing to say: the component is not there
  // The four pointers handed to getToday are passed back to freeToday, which returns 1.
  EXPECT_EQ(ywire->freeToday(&t[0], &t[1], &t[2], &t[3]), 1);
  ::unsetenv("OSTREL_HISTORY_CONF");
}

// ---- the shape --------------------------------------------------------------------

// The fetcher's texts reach the user-interface thread through its poster,
// also when no thread could start (four empty texts: no item), so that the
// client's "in progress" always clears.
TEST(YorewireFetcher, TextsComeThroughThePosterAndAFailedStartGivesNone) {
  testkit::PostedCalls posted;
  // Each delivery is queued in `posted` and runs only when the code runs a posted call, never on
  // the fetch's own thread.
  auto post = [&posted](std::function<void()> f) { posted.Post(std::move(f)); };
  std::vector<std::pair<bool, YorewireTexts>> got;
  auto deliver = [&got](bool user, YorewireTexts texts) { got.emplace_back(user, std::move(texts)); };
  const YorewireTexts item{"Stalin dies.", "1953", "Soviet Union", ""};
  {
    // The arguments are: the registration check, the fetch giving the item, the delivery, and the
    // poster.
    YorewireFetcher fetcher([] { return true; }, [item] { return item; }, deliver, post);
    fetcher.StartFetch(true);
    // This runs the one call that the fetch posted.
    ASSERT_TRUE(posted.RunOne());
  }
  {
    // A thread factory that throws, as if no thread could start.
    YorewireFetcher fetcher([] { return true; }, [item] { return item; }, deliver, post,
                            [](std::function<void()>) -> std::thread {
                              throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                            });
    fetcher.StartFetch(false);
    // Only the first block's delivery has arrived: the failed start queued its own delivery
    // instead of calling it.
    EXPECT_EQ(got.size(), 1u) << "never delivered in place";
    ASSERT_TRUE(posted.RunOne());
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_pair(true, item));
  // A failed start still hands back the user flag it was given, together with four empty texts,
  // which means no item.
  EXPECT_EQ(got[1], std::make_pair(false, YorewireTexts{}));
}

TEST(BitmapRegion, RunsOfEachRowThatAreNotTheKeyColour) {
  constexpr ColorRef K = 0xFF0000, P = 0xDFDBEB, Q = 0xFE0000;  // key, paper, almost the key
  const ColorRef image[3][5] = {
      {K, P, P, K, P},
      {K, K, K, K, K},
      {Q, P, K, P, Q},
  };
  // The rectangles are {left, top, right, bottom}, with right and bottom one past the run.
  std::vector<Rect> runs =
      RegionFromBitmap(5, 3, [&](int x, int y) { return image[y][x]; }, K);
  // Row 0 (K P P K P) gives runs at x 1–3 and 4–5. Row 1 is all key and gives nothing. In row 2, Q
  // is not exactly K, so it counts as page, giving 0–2 and 3–5.
  EXPECT_EQ(runs, (std::vector<Rect>{{1, 0, 3, 1}, {4, 0, 5, 1}, {0, 2, 2, 3}, {3, 2, 5, 3}}));
  // A zero-sized bitmap gives no runs.
  EXPECT_TRUE(RegionFromBitmap(0, 0, [](int, int) { return ColorRef{0}; }, K).empty());
}

}  // namespace
}  // namespace ostrel
