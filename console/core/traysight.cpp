// Whether the tray can be seen.
#include "console/core/traysight.h"

namespace ostrel {

TraySight JudgeTray(TraySightings sightings, int waitedMs) {
  if (sightings.hostSeen || sightings.iconSeen) return TraySight::Seen;
  return waitedMs < kTraySightWaitMs ? TraySight::NotYet : TraySight::Unseen;
}

}  // namespace ostrel
