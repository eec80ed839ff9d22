// The server link's decisions, without sockets or threads: which server the
// console follows, whether it is connected, when it broadcasts CLIENT_POLL
// and when the heartbeat watchdog gives up. The link thread feeds it the
// datagrams it receives and the passing of time, and carries out what each
// step asks for.
//
//   Searching    not connected; CLIENT_POLL every 10 s (restarted by every
//                datagram); SERVER_REPLY or SERVER_UP -> Connected
//   Connected    polls answered when they come from the server; 25 s without
//                SERVER_REPLY or SERVER_UP -> Lost; SERVER_DOWN -> ServerDown
//   Lost         not connected, no polling, the watchdog repeats every 25 s;
//                SERVER_REPLY or SERVER_UP -> Connected
//   ServerDown   not connected; CLIENT_POLL every 10 s, the watchdog still
//                running; SERVER_REPLY -> Connected (polling stops),
//                SERVER_UP -> Connected (polling goes on until a SERVER_REPLY)
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/socket.h"

namespace ostrel {

inline constexpr std::chrono::milliseconds kServerPollPeriod{10'000};
inline constexpr std::chrono::milliseconds kServerWatchdogPeriod{25'000};

// What the tray shows of the link.
struct TrayLook {
  bool connected = false;
  std::uint32_t server = 0;  // network byte order
  bool operator==(const TrayLook&) const = default;
};
// "Ostrel : Connected to a.b.c.d" or "Ostrel : Detecting server...".
std::string TrayTip(const TrayLook& look);

enum class LinkPhase { Searching, Connected, Lost, ServerDown };

// What one step asks of the link.
struct LinkActions {
  bool broadcastPoll = false;              // CLIENT_POLL to the broadcast address
  std::optional<std::uint16_t> answer;     // GETSYSINFO or GETSYSSTATE, to upload
  std::optional<TrayLook> tray;            // a new tray look
  bool forgetLogin = false;                // the administrator session ends
  std::optional<std::uint32_t> newServer;  // the server's address changed from a known one
};

class ServerLinkState {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The first step: not connected, one CLIENT_POLL now, then every 10 s.
  LinkActions start(TimePoint now);
  // A datagram of exactly two bytes, with its sender.
  LinkActions onDatagram(std::uint16_t code, Endpoint from, TimePoint now);
  // Fires whatever is due at `now`.
  LinkActions onTime(TimePoint now);
  // When onTime has something to do next; none while nothing is armed.
  std::optional<TimePoint> nextDeadline() const;

  LinkPhase phase() const;
  bool connected() const { return connected_; }
  Endpoint server() const { return server_; }
  bool polling() const { return pollAt_.has_value(); }
  bool watching() const { return watchdogAt_.has_value(); }

 private:
  void follow(Endpoint from, LinkActions& actions);
  void setConnected(bool connected, LinkActions& actions);

  bool searching_ = true;
  bool connected_ = false;
  Endpoint server_{};
  std::optional<TimePoint> pollAt_;      // the CLIENT_POLL timer
  std::optional<TimePoint> watchdogAt_;  // the heartbeat watchdog
};

}  // namespace ostrel
