// The server link's state machine.
#include "console/core/link/linkstate.h"


#include "protocol/codes.h"

namespace ostrel {

std::string TrayTip(const TrayLook& look) {
  if (!look.connected) return "Ostrel : Detecting server...";
  return "Ostrel : Connected to " + Dotted(look.server);
}

LinkActions ServerLinkState::start(TimePoint now) {
  LinkActions actions;
  searching_ = true;
  connected_ = false;
  actions.broadcastPoll = true;
  pollAt_ = now + kServerPollPeriod;
  return actions;
}

// Every call sets a tray look, even an unchanged one; the server address is shown only while
// connected and is 0 otherwise.
void ServerLinkState::setConnected(bool connected, LinkActions& actions) {
  connected_ = connected;
  actions.tray = TrayLook{connected, connected ? server_.addr : 0};
}

// The sender of a server announcement becomes the server. Moving to another
// machine ends the administrator's session: it was granted by the old one.
void ServerLinkState::follow(Endpoint from, LinkActions& actions) {
  // A first announcement (no address known yet) or one from the same address sets neither
  // newServer nor forgetLogin. The whole endpoint, port included, is still replaced below.
  if (server_.addr != 0 && from.addr != server_.addr) {
    actions.newServer = from.addr;
    actions.forgetLogin = true;
  }
  server_ = from;
}

LinkActions ServerLinkState::onDatagram(std::uint16_t code, Endpoint from, TimePoint now) {
  LinkActions actions;
  if (searching_) {
    // Only a server's own announcement is taken as the server; anything
    // else only restarts the poll period.
    if (code != SERVER_REPLY && code != SERVER_UP) {
      pollAt_ = now + kServerPollPeriod;
      return actions;
    }
    searching_ = false;
    follow(from, actions);
    // Leaving Searching stops the poll timer and starts the watchdog, so the only timer left
    // running is the 25 s heartbeat.
    pollAt_.reset();
    setConnected(true, actions);
    watchdogAt_ = now + kServerWatchdogPeriod;
    return actions;
  }
  switch (code) {
    case GETSYSINFO:
    case GETSYSSTATE:
      // Polls are answered only while connected and only from the followed address. In Lost or
      // ServerDown they are ignored.
      if (connected_ && from.addr == server_.addr) actions.answer = code;
      break;
    case SERVER_REPLY:
      follow(from, actions);
      pollAt_.reset();
      setConnected(true, actions);
      watchdogAt_ = now + kServerWatchdogPeriod;
      break;
    // pollAt_ is left as it is, so coming back from ServerDown keeps polling until a SERVER_REPLY
    // clears it.
    case SERVER_UP:
      follow(from, actions);
      setConnected(true, actions);
      watchdogAt_ = now + kServerWatchdogPeriod;
      break;
    // The watchdog is not touched here: in ServerDown it keeps firing forgetLogin every 25 s
    // alongside the 10 s polls.
    case SERVER_DOWN:
      follow(from, actions);
      setConnected(false, actions);
      pollAt_ = now + kServerPollPeriod;
      break;
    default:
      break;
  }
  return actions;
}

LinkActions ServerLinkState::onTime(TimePoint now) {
  LinkActions actions;
  if (pollAt_ && *pollAt_ <= now) {
    actions.broadcastPoll = true;
    pollAt_ = now + kServerPollPeriod;
  }
  // The watchdog re-arms itself, so forgetLogin repeats every 25 s until a heartbeat comes.
  // pollAt_ is not armed, which is what makes phase() report Lost rather than ServerDown.
  if (watchdogAt_ && *watchdogAt_ <= now) {
    setConnected(false, actions);
    actions.forgetLogin = true;
    watchdogAt_ = now + kServerWatchdogPeriod;
  }
  return actions;
}

std::optional<ServerLinkState::TimePoint> ServerLinkState::nextDeadline() const {
  if (pollAt_ && watchdogAt_) return std::min(*pollAt_, *watchdogAt_);
  return pollAt_ ? pollAt_ : watchdogAt_;
}

LinkPhase ServerLinkState::phase() const {
  if (searching_) return LinkPhase::Searching;
  if (connected_) return LinkPhase::Connected;
  // With not connected and not searching, only the poll timer tells ServerDown from Lost.
  return pollAt_ ? LinkPhase::ServerDown : LinkPhase::Lost;
}

}  // namespace ostrel
