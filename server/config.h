// "server.conf": created with its default lines when missing, then read for
// the log, database and report directories, the network address, the hosts
// list and the note relay's limits. Every key is one row of one table (its
// name, its default and how its value is read); nothing else spells a key or
// a default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::server {

// The note relay's limits and the consoles' port it delivers to. A peer may
// keep the relay waiting no longer than these allow; tests shorten them and
// point the relay at fake consoles.
struct RelayOptions {
  std::uint16_t commandPort = 0;  // the consoles' TCP command port
  int readIdleTimeoutMs = 0;      // a stalled sender
  int connectTimeoutMs = 0;       // one dead recipient costs seconds, not minutes
  int sendTimeoutMs = 0;          // a recipient that stops reading
  // A console that has had the whole note closes at once: after the last
  // byte it has this long, and the time what is still queued for it needs
  // at the recipients' minimum rate, or the delivery failed.
  int closeWaitMs = 0;
  // A note waiting for places in the relay (all its deliveries together), or
  // for room for its body, gives up rather than hold a connection slot for
  // as long as the others last; its sender is told. It is also the time a
  // note's length should take to come in: one far slower may be cut when
  // another note needs its room.
  int lockTimeoutMs = 0;
  // Deliveries running side by side, at most one to each console.
  int maxDeliveries = 0;
  // Reading a note, and each delivery, may keep the relay waiting this long
  // plus the time its bytes need at the minimum rate, counted as they move
  // (see TransferBudget): a peer that falls behind is cut, however long the
  // note it announced. Deliveries hold the relay, so recipients must keep up
  // more; a slow sender only delays its own note.
  int transferBaseMs = 0;
  std::uint32_t transferBytesPerSecond = 0;  // recipients
  std::uint32_t receiveBytesPerSecond = 0;   // senders
  // Distinct recipients one note is sent to; the rest are reported as failed.
  std::size_t maxRecipients = 0;
  // Disk the bodies in flight may take together; one body always fits.
  std::uint64_t maxSpoolBytes = 0;
};

struct ServerSettings {
  std::string configFile = "server.conf";
  // As written in the file, with a trailing backslash; empty: the working directory.
  std::string logPath;
  std::string databasePath;
  std::string reportPath;
  std::uint32_t networkAddr = 0;  // host byte order
  std::uint16_t maskLength = 0;
  // The hosts list network discovery reads; empty: none.
  std::string neighbourhoodList;
  // The longest note body the relay takes in, in bytes.
  std::uint64_t maxNoteBody = 0;
  RelayOptions relay;
};

// Every key at its default: the settings before "server.conf" is read.
ServerSettings DefaultSettings();
ServerSettings& Settings();

// A directory setting as a path of this system: "\" becomes "/", and an empty
// setting stays empty (the working directory), so that setting + file name works.
std::string AsPath(const std::string& setting);
std::string LogDir();
std::string DatabaseDir();

int CreateConfigFileIfAbsent();
void ReadOptionsFromConfigFile();

// The line parser on its own, for one line without its line end. Refused: a
// known key with a value it does not take (the setting keeps what it had).
enum class ConfigLine { Ignored, Applied, Refused, BadNetworkAddr };
ConfigLine ApplyConfigLine(std::string line, ServerSettings& settings);

// The default file's exact bytes.
extern const char kDefaultConfig[];

}  // namespace ostrel::server
