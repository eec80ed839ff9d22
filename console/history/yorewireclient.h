// The history client of the main frame: when the day's history item is
// fetched, and when and where the history window shows it.
//
// Timer 5 fires 2.1 s after start and then every 15 minutes. While the first
// display is pending and the window is to show at start-up, it fetches for
// that display; else, while a user's request is pending, for the user. A
// user asks from the tray ("Y&orewire") or with the window's "Next". One
// fetch runs at a time; its texts come back by value to OnYorewireReady.
// An item shows in the window (created at its last closed position the
// first time, its texts replaced in place for a user's request later); no
// item gives a user's request one "No Yorewire server found.". Nothing of
// this runs unless the history library and its component are installed and
// configured.
//
// The source, the window and the clock are interfaces, so that the whole of
// it runs in tests on a fake clock.
#pragma once

#include <string>

#include "console/core/controls/geometry.h"
#include "console/history/yorewiretext.h"

namespace ostrel {

// The history timer: at 2.1 s after start, then every 15 minutes, it fetches
// the day's item for the automatic display while that is pending, else for
// a user's request while that is pending.
inline constexpr int kYorewireFirstMs = 2100;
inline constexpr int kYorewirePeriodMs = 900'000;
enum class YorewireFetch { None, Automatic, UserRequest };
YorewireFetch YorewireTimerFetch(bool automaticPending, bool userPending);

// The window's menu commands, sent back to the client.
inline constexpr unsigned ID_YOREWIRE_CLOSE = 32824;
inline constexpr unsigned ID_YOREWIRE_NEXT = 32825;

inline constexpr char kYorewireInProgress[] = "Yorewire in progress";
inline constexpr char kNoYorewireServer[] = "No Yorewire server found.";

class YorewireSource {
 public:
  virtual ~YorewireSource() = default;
  // The history library and its component are installed and configured.
  virtual bool Registered() = 0;
  // Starts one fetch on a worker; its texts come back to OnYorewireReady
  // with the same flag.
  virtual void StartFetch(bool userRequest) = 0;
};

class YorewireView {
 public:
  virtual ~YorewireView() = default;
  virtual bool Exists() const = 0;
  // Creates the window and shows it with its top-left corner at the point.
  virtual void Create(Point at) = 0;
  virtual void SetTexts(const YorewireDisplay& texts) = 0;
  virtual Point Position() const = 0;
  virtual void Destroy() = 0;
  // A message box.
  virtual void Inform(const std::string& text) = 0;
};

class YorewireClock {
 public:
  virtual ~YorewireClock() = default;
  // (Re)starts timer 5 to fire once after the time.
  virtual void StartTimer(int ms) = 0;
  virtual CivilDate Today() = 0;
};

class CYorewireClient {
 public:
  CYorewireClient(YorewireSource& source, YorewireView& view, YorewireClock& clock)
      : source_(source), view_(view), clock_(clock) {}

  // Start-up: arms timer 5 for the first fetch.
  void Start();
  void OnYorewireTimer();
  // The tray's "Y&orewire".
  void OnYorewire();
  // The window's "Close" or "Next".
  void OnYorewireCommand(unsigned command);
  // A fetch ended (UI thread).
  void OnYorewireReady(bool userRequest, YorewireTexts texts);

  bool FirstDisplayPending() const { return firstDisplayPending_; }
  bool UserRequestPending() const { return userRequestPending_; }
  bool Running() const { return running_; }

 private:
  void StartYorewire(bool userRequest);
  void ShowYorewire(bool userRequest);

  YorewireSource& source_;
  YorewireView& view_;
  YorewireClock& clock_;
  YorewireTexts texts_;
  bool running_ = false;
  bool firstDisplayPending_ = true;
  bool userRequestPending_ = false;
};

}  // namespace ostrel
