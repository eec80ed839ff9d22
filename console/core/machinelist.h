// CMachineList: the machines of the network with their operating system and
// state, as the server's MACHINE_STATUS answer lists them, for the network
// tree, the system-information view's counters and the note windows' PC
// picker. The request runs on a worker thread (request.h); the list changes
// only on the user-interface thread, when the answer arrives there.
//
//   request  u16 0x2007
//   reply    u16 0x2007, u16 N (entries), u16 L (bytes of the entries), then
//            N entries of L bytes in all: str name, str system name, u16 state
//
// Names are kept with the first character upper case and the rest lower case
// (ASCII only); system names as received. Texts are wire text (Windows-1252).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/pclist.h"
#include "console/core/request.h"
#include "protocol/bytes.h"

namespace ostrel {

struct MachineEntry {
  std::string name;
  std::string osName;
  std::uint16_t state = 0;
  bool operator==(const MachineEntry&) const = default;
};

// The N entries in the L bytes; none when N is 0 or an entry runs past them.
std::optional<std::vector<MachineEntry>> ParseMachineEntries(ByteView entries, std::uint16_t count);

struct MachineListResult {
  bool ok = false;
  std::vector<MachineEntry> entries;
  std::vector<RequestMessage> messages;  // the box to show after a failure
};

// The reply after the request was sent.
MachineListResult ReadMachineStatusReply(const ReadExactFn& read);
// One whole exchange on the calling thread.
MachineListResult FetchMachineList(Endpoint server, const RequestOptions& options, CancelToken* cancel = nullptr);

// The server pings every machine before it answers: allow for a large network.
inline constexpr int kMachineStatusTimeoutMs = 120'000;

class CMachineList {
 public:
  using Done = std::function<void(const MachineListResult&)>;

  CMachineList(RequestEndpointFn server, UiPoster post, RequestOptions options = {5'000, kMachineStatusTimeoutMs});

  // False while a refresh runs. Otherwise the refresh starts; when its answer
  // reaches the user-interface thread the list takes it (or stays empty
  // after a failure), becomes idle, and `done` runs.
  bool StartRefresh(Done done);
  bool IsBusy() const { return worker_.busy(); }

  void RemoveAll() {
    entries_.clear();
    ++version_;
  }
  const std::vector<MachineEntry>& Entries() const { return entries_; }
  // Changes whenever the list does (emptied, or an answer taken), so that
  // what is derived from the list is derived again only then.
  std::uint64_t Version() const { return version_; }
  std::size_t GetCount() const { return entries_.size(); }
  // The machines' names, in the answer's order.
  std::vector<std::string> Names() const;

  int CountClientRunning() const;
  int CountUpNoClient() const;
  int CountDown() const;
  int CountWindows95() const;
  int CountWindows98() const;
  int CountWindowsNT() const;
  int CountWindows2000() const;
  int CountWindowsME() const;
  int CountWindowsXP() const;

 private:
  int CountState(std::uint16_t state) const;
  int CountSystem(std::string_view osName) const;

  RequestEndpointFn server_;
  RequestOptions options_;
  std::vector<MachineEntry> entries_;
  std::uint64_t version_ = 0;
  BackgroundRequest<MachineListResult> worker_;
};

}  // namespace ostrel
