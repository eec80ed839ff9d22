// Whether the desktop's notification area can be seen. A tray host may
// hold the tray while nobody sees it (fluxbox with its toolbar hidden keeps
// the tray in a window it does not show): the console's icon there would
// leave the user no way in. So the tray counts as there when its host's
// window can be seen, or when the console's icon turns visible within a
// few seconds of being put there; otherwise as none, and the console's
// window takes the tray's place.
#pragma once

namespace ostrel {

// How long the icon has to turn visible: tray hosts take it in and show it
// a moment after it asks.
inline constexpr int kTraySightWaitMs = 3000;

struct TraySightings {
  bool hostSeen = false;  // the window that holds the tray can be seen
  bool iconSeen = false;  // the console's icon in it can be seen
};

enum class TraySight { Seen, NotYet, Unseen };

// What the sightings so far say, `waitedMs` after the icon was put there.
TraySight JudgeTray(TraySightings sightings, int waitedMs);

}  // namespace ostrel
