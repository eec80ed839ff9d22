// The history fetch behind GetTodayYorewire: find the history servers, choose
// the one whose catalogue offers the database, query today's records, pick
// one at random and fetch its texts. The component is reached only through
// the factory in YorewireSetup, so tests can script it.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "outside/history/condition.h"
#include "outside/history/history.h"
#include "outside/history/settings.h"

namespace ostrel {

struct YorewireSetup {
  HistoryFactory create;
  std::string defaultHost;
  HistoryLogin catalog;
  DayOfYear today;
  std::uint32_t seed = 0;  // of the random pick
};

struct YorewireFetch {
  int result = 0;                   // what GetTodayYorewire returns
  bool delivered = false;           // texts hold an item to store
  std::array<std::string, 4> texts;
  std::string failure;              // the first failure, empty when none
  std::int32_t failureCode = 0;
};

struct YorewireLogin {
  int port = 0;
  std::string database;
  std::string user;
  std::string password;
};

// The server names looked at, at most.
constexpr std::size_t kMaxHistoryServers = 5;
// Host names this long or longer are refused.
constexpr std::size_t kMaxHistoryHost = 300;
// The port on which history servers are searched, whatever the query port.
constexpr std::int32_t kHistorySearchPort = 6900;

// What GetTodayYorewire runs with on this machine at `now`: the history
// component, its default host and catalogue login from its settings, the
// local date of `now`, and `now` as the seed of the pick. `now` is given, so
// that a test can name the day.
YorewireSetup MachineSetup(std::time_t now);

YorewireFetch FetchTodayYorewire(const YorewireSetup& setup, const YorewireLogin& login);

// Runs the fetch and stores its four texts, allocated with malloc, through
// the four pointers when it delivered an item; returns the fetch's result,
// or 0 when the copies cannot be made (then nothing is stored).
int StoreTodayYorewire(const YorewireFetch& fetch, char** text1, char** text2, char** text3, char** text4);

}  // namespace ostrel
