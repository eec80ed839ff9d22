// The busy dialog's count and progress: nested long operations share one
// window, made by the first Show and destroyed by the Hide that balances it;
// its bar runs 1 to 10 in 100 ms steps and starts again.
#pragma once

namespace ostrel {

inline constexpr char kBusyText[] = "Please wait while Ostrel is processing...";
inline constexpr int kBusyProgressMax = 10;
inline constexpr int kBusyStepMs = 100;

class BusyCount {
 public:
  // True when this Show must make and show the window.
  bool Show();
  // True when this Hide must destroy it. A Hide with nothing shown is
  // ignored, so a stray one cannot keep later operations from showing it.
  bool Hide();
  int Count() const { return count_; }
  bool Shown() const { return shown_; }

 private:
  int count_ = 0;
  bool shown_ = false;
};

// The bar's next position: 1, 2, ..., 10, then 1 again.
inline int NextBusyProgress(int position) { return position % kBusyProgressMax + 1; }

}  // namespace ostrel
