// Floods in the logs. Records of one kind (the same message from the same
// reporting function, or the same line of a log) are written as they come
// until, within one interval, `perSource` of them came from one source (the
// record's context, or the peer of a line) or `perKind` from all sources
// together; the rest of that interval is only counted, and once the interval
// is over one summary says how many were left out and from where. A flood of
// bad datagrams or requests so costs a few lines per interval, whatever its
// rate or its number of senders.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::server {

class RecordThrottle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Limits {
    std::chrono::milliseconds interval{10'000};
    int perSource = 10;
    int perKind = 20;
  };
  // Where a record comes from and what it says.
  struct Record {
    std::string_view function, file;
    int line = 0;
    std::string_view message, context;
    std::string_view text = {};  // the line as it would be written, when it is kept as a sample
  };
  // The records of one kind left out in one interval.
  struct Summary {
    std::string function, file;
    int line = 0;
    std::string message;  // "<the record's message> (<count> more in <n> s)"
    std::string context;  // the one source they came from, or "several sources"
    std::string sample;   // the text of the first one left out
    long leftOut = 0;
    long seconds = 0;  // the length of the interval
  };

  // The context of a summary of records from more than one source.
  static constexpr std::string_view kSeveralSources = "several sources";

  RecordThrottle() = default;
  explicit RecordThrottle(Limits limits) : limits_(limits) {}

  // True when the record is to be written; false when it is only counted.
  bool admit(const Record& record, TimePoint now);
  // The summaries of the intervals over by `now` (of every interval when
  // `all`), in the order their kinds first came; those kinds start afresh.
  std::vector<Summary> due(TimePoint now, bool all = false);

 private:
  struct Kind {
    TimePoint start;
    std::string function, file;
    int line = 0;
    std::map<std::string, int, std::less<>> written;  // per source, at most perKind entries
    int writtenTotal = 0;
    long leftOut = 0;
    std::string leftOutFrom;
    std::string sample;
    bool severalSources = false;
    long order = 0;
  };

  Limits limits_;
  std::map<std::string, Kind> kinds_;  // by function and message
  long nextOrder_ = 0;
};

}  // namespace ostrel::server
