// The machine list: the MACHINE_STATUS exchange, its parser and the counters.
#include "console/core/machinelist.h"

#include <algorithm>

#include "platform/textcodec.h"
#include "protocol/codes.h"

namespace ostrel {

// An N of 0 gives no list at all, never an empty one, so a reply that names no machines is handled
// as a failed answer.
std::optional<std::vector<MachineEntry>> ParseMachineEntries(ByteView entries, std::uint16_t count) {
  if (count == 0) return std::nullopt;
  ByteReader r(entries);
  std::vector<MachineEntry> out;
  // Every entry takes at least six bytes: a count the bytes cannot hold is
  // refused before anything is reserved.
  if (count > entries.size() / 6) return std::nullopt;
  out.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    MachineEntry e;
    e.name = DisplayPcName(r.str16());
    e.osName = r.str16();
    e.state = r.u16();
    // The reader's state is checked once per entry, after its three reads. A read that ran past
    // the end fails the whole list, and the entries already read are dropped.
    if (!r.ok()) return std::nullopt;
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

// Every failure of the exchange goes through here with the text of its message.
MachineListResult Failed(const char* text) { return FailedResult<MachineListResult>(text, true); }

}  // namespace

MachineListResult ReadMachineStatusReply(const ReadExactFn& read) {
  std::uint8_t head[6];
  // Only a reply whose first two bytes echo the request's code is read further. Any other code is
  // handled like no answer.
  if (!read(head, 2) || LoadU16(head) != MACHINE_STATUS) return Failed(kServerNotResponding);
  if (!read(head + 2, 4)) return Failed(kServerNotResponding);
  const std::uint16_t count = LoadU16(head + 2);
  // L comes from a u16, so the entries take at most 65535 bytes. With N = 3 and L = 12, the size
  // check refuses the list, since 12 / 6 allows only two entries.
  Bytes entries(LoadU16(head + 4));
  if (!read(entries.data(), entries.size())) return Failed(kServerNotResponding);
  auto parsed = ParseMachineEntries(entries, count);
  // The words the user has always seen for an answer that does not parse.
  if (!parsed) return Failed(kCloseSocketFailed);
  MachineListResult result;
  result.ok = true;
  result.entries = std::move(*parsed);
  return result;
}

MachineListResult FetchMachineList(Endpoint server, const RequestOptions& options, CancelToken* cancel) {
  Bytes request(2);
  StoreU16(request.data(), MACHINE_STATUS);
  // The reply is read by ReadMachineStatusReply; `cancel` may be null.
  return RunExchange<MachineListResult>(server, request, options, cancel, true, ReadMachineStatusReply);
}

CMachineList::CMachineList(RequestEndpointFn server, UiPoster post, RequestOptions options)
    : server_(std::move(server)), options_(options), worker_(std::move(post)) {}

bool CMachineList::StartRefresh(Done done) {
  // The endpoint function and options are copied into the worker's task, so it reads no member.
  // The endpoint is asked for only when the task runs.
  return worker_.start(
      [server = server_, options = options_](CancelToken& cancel) {
        return FetchMachineList(server(), options, &cancel);
      },
      [this, done = std::move(done)](MachineListResult result) {
        // The list is emptied first so that a failed answer leaves it empty. The version changes
        // on success and on failure alike.
        entries_.clear();
        // The entries are copied, not moved, because `done` still gets the whole result, messages
        // included.
        if (result.ok) entries_ = result.entries;
        ++version_;
        if (done) done(result);
      });
}

std::vector<std::string> CMachineList::Names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& e : entries_) names.push_back(e.name);
  return names;
}

int CMachineList::CountState(std::uint16_t state) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.state == state; }));
}

int CMachineList::CountSystem(std::string_view osName) const {
  // System names are compared without regard to ASCII case, so "windows xp" counts as "Windows
  // XP".
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return AsciiIEquals(e.osName, osName); }));
}

int CMachineList::CountClientRunning() const { return CountState(SYS_CLIENT_RUNNING); }
int CMachineList::CountUpNoClient() const { return CountState(SYS_UP_NO_CLIENT); }
int CMachineList::CountDown() const { return CountState(SYS_DOWN); }
// System names other than these six are counted by none of them.
int CMachineList::CountWindows95() const { return CountSystem("Windows 95"); }
int CMachineList::CountWindows98() const { return CountSystem("Windows 98"); }
int CMachineList::CountWindowsNT() const { return CountSystem("Windows NT"); }
int CMachineList::CountWindows2000() const { return CountSystem("Windows 2000"); }
int CMachineList::CountWindowsME() const { return CountSystem("Windows ME"); }
int CMachineList::CountWindowsXP() const { return CountSystem("Windows XP"); }

}  // namespace ostrel
