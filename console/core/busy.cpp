// The busy dialog's reference count.
#include "console/core/busy.h"

namespace ostrel {

bool BusyCount::Show() {
  if (count_++ != 0 || shown_) return false;
  shown_ = true;
  return true;
}

bool BusyCount::Hide() {
  if (count_ == 0) return false;
  if (--count_ != 0 || !shown_) return false;
  shown_ = false;
  return true;
}

}  // namespace ostrel
