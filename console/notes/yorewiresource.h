// Where the history client's items come from: the history library (Ywire)
// with the database, port and login of the history component's installed
// settings, fetched on a thread of its own.
//
// A fetch can hang in the component; the console does not wait for it at
// exit. Its result goes only to a receiver that still exists: the owner
// cuts the receiver off when it goes, and a late fetch then ends unheard.
#pragma once

#include <functional>
#include <memory>

#include "console/notes/yorewireclient.h"

namespace ostrel {

// The database the console reads its items from.
inline constexpr char kYorewireDatabase[] = "history__";

// The library and its component are installed and configured: the
// component can be created and its settings hold the console's database
// with a login.
bool YwireRegistered();
// One fetch through the library (any thread). No item, or a failure, gives
// four empty texts; a failure also writes one error-log line.
YorewireTexts FetchFromYwire();

// Runs one fetch at a time on a detached thread and hands its texts, by
// value, to `deliver` on that thread.
class YorewireFetcher final : public YorewireSource {
 public:
  using Fetch = std::function<YorewireTexts()>;
  using Registration = std::function<bool()>;
  using Deliver = std::function<void(bool userRequest, YorewireTexts texts)>;

  YorewireFetcher(Registration registered, Fetch fetch, Deliver deliver);
  // Cuts the receiver off; a fetch still running finishes alone.
  ~YorewireFetcher() override;
  YorewireFetcher(const YorewireFetcher&) = delete;
  YorewireFetcher& operator=(const YorewireFetcher&) = delete;

  bool Registered() override { return registered_(); }
  void StartFetch(bool userRequest) override;

 private:
  struct Mailbox;
  Registration registered_;
  Fetch fetch_;
  std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace ostrel
