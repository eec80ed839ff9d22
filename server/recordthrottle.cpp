// The logs' flood throttle: per kind, a count of what was written in
// the current interval, by source, and of what was left out.
#include "server/recordthrottle.h"

#include <algorithm>

namespace ostrel::server {

namespace {

// Joins function and message with a separator. due() searches for the first one, so the message is
// everything after it.
std::string KindKey(std::string_view function, std::string_view message) {
  std::string key(function);
  key += '\x1f';  // in no function name
  key += message;
  return key;
}

}  // namespace

bool RecordThrottle::admit(const Record& record, TimePoint now) {
  std::string key = KindKey(record.function, record.message);
  // A kind seen for the first time starts its interval now and takes the next order number, which
  // due() sorts by.
  auto [it, fresh] = kinds_.try_emplace(key);
  Kind& kind = it->second;
  if (fresh) {
    kind.start = now;
    kind.function = record.function;
    kind.file = record.file;
    kind.line = record.line;
    kind.order = nextOrder_++;
  }
  // With the default limits, the eleventh record from one source is only counted. So is the
  // twenty-first in total, even when it comes from a new source.
  if (kind.writtenTotal < limits_.perKind) {
    auto source = kind.written.find(record.context);
    if (source == kind.written.end()) {
      kind.written.emplace(std::string(record.context), 1);
      ++kind.writtenTotal;
      return true;
    }
    if (source->second < limits_.perSource) {
      ++source->second;
      ++kind.writtenTotal;
      return true;
    }
  }
  // The first record left out gives the source and the sample. Any later one from another source
  // makes the summary name several sources.
  if (kind.leftOut++ == 0) {
    kind.leftOutFrom = record.context;
    kind.sample = record.text;
  } else if (kind.leftOutFrom != record.context) kind.severalSources = true;
  return false;
}

std::vector<RecordThrottle::Summary> RecordThrottle::due(TimePoint now, bool all) {
  std::vector<std::pair<long, Summary>> over;
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    const Kind& kind = it->second;
    if (!all && now - kind.start < limits_.interval) {
      ++it;
      continue;
    }
    if (kind.leftOut > 0) {
      // Rounded up and never negative: 10.2 s elapsed reads as 11 s.
      auto seconds = std::chrono::ceil<std::chrono::seconds>(std::max(now - kind.start, TimePoint::duration{}));
      std::string message = it->first.substr(it->first.find('\x1f') + 1);
      message += " (" + std::to_string(kind.leftOut) + " more in " + std::to_string(seconds.count()) + " s)";
      std::string from = kind.severalSources ? std::string(kSeveralSources) : kind.leftOutFrom;
      over.emplace_back(kind.order, Summary{kind.function, kind.file, kind.line, std::move(message), std::move(from),
                                            kind.sample, kind.leftOut, static_cast<long>(seconds.count())});
    }
    // Every due kind is dropped, with or without a summary, so its next record opens a fresh
    // interval.
    it = kinds_.erase(it);
  }
  // The map is ordered by key; sorting restores the order in which kinds first came.
  std::sort(over.begin(), over.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Summary> out;
  for (auto& [order, summary] : over) out.push_back(std::move(summary));
  return out;
}

}  // namespace ostrel::server
