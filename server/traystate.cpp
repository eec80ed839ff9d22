// The tray's dialogs and boxes.
#include "server/traystate.h"

namespace ostrel::server {

// Refuses a second opening of the same dialog, so the caller brings the one already open to the
// front.
bool TrayState::beginDialog(Dialog d) {
  if (open_[d]) return false;
  open_[d] = true;
  return true;
}

void TrayState::endDialog(Dialog d) { open_[d] = false; }

// An unmatched endBox leaves the count at zero instead of going negative.
void TrayState::endBox() {
  if (boxes_ > 0) --boxes_;
}

int TrayState::openCount() const {
  int n = 0;
  for (bool o : open_) n += o;
  return n;
}

// Checked in the order Password, About, Alerts: with About and Alerts both open, About comes
// forward.
std::optional<TrayState::Dialog> TrayState::frontOnLeftClick() const {
  for (Dialog d : {Password, About, Alerts})
    if (open_[d]) return d;
  return std::nullopt;
}

std::optional<TrayState::Dialog> TrayState::frontOnRightClick() const {
  // Alerts is never brought forward by a right click.
  if (menuAllowed()) return std::nullopt;
  for (Dialog d : {Password, About})
    if (open_[d]) return d;
  return std::nullopt;
}

}  // namespace ostrel::server
