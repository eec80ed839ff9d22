// The main frame's decisions, apart from its window: the commands of its
// menus, toolbar and tray, which of them can run, the modal windows that
// keep each other (and Quit) out, the first showing of the network window,
// the status bar's running progress, and how Tavrolix starts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// The commands of the menus and the toolbar (the tray's are in traymenu.h).
inline constexpr unsigned ID_NEW_MESSAGE = 32779;
inline constexpr unsigned ID_REFRESH = 32780;  // the machine list, posted by the views
inline constexpr unsigned ID_VIEW_SYSTEM_INFO = 32784;
inline constexpr unsigned ID_EXIT_TO_TRAY = 32794;
inline constexpr unsigned ID_QUERY_DATABASE = 32802;
inline constexpr unsigned ID_CLEAR_QUERY = 32803;
inline constexpr unsigned ID_LICENCE = 32814;
inline constexpr unsigned ID_VIEW_REFRESH = 32817;
inline constexpr unsigned ID_EXPORT = 32828;

inline constexpr char kQuitQuestion[] = "Do you want to quit Ostrel?\n(Changes are automatically saved.)";
inline constexpr char kCloseChildWindows[] = "Close all child windows.";
inline constexpr char kTavrolixFailed[] = "Unable to start Tavrolix.";

// The modal windows only one of which may be open: while one is, a command
// that would open another (or Quit) only brings the open one forward.
enum class ModalWindow { About, Query, SystemInformation };

class FrameState {
 public:
  // Opens the modal window unless one is open already (then false: focus only).
  bool BeginModal(ModalWindow which);
  void EndModal(ModalWindow which);
  bool AnyModalOpen() const { return open_ != 0; }

  // The first showing of the network window starts the first machine-list
  // refresh; true only the first time.
  bool TakeFirstShow();

  // The status bar's progress while a refresh runs: 0 to 10, then again.
  void StartProgress() { progress_ = 0, progressRunning_ = true; }
  void StopProgress() { progress_ = 0, progressRunning_ = false; }
  int StepProgress() { return progress_ = (progress_ + 1) % 11; }
  int Progress() const { return progress_; }
  bool ProgressRunning() const { return progressRunning_; }

 private:
  unsigned open_ = 0;
  bool firstShow_ = true;
  int progress_ = 0;
  bool progressRunning_ = false;
};

// How the path machine-wide settings give for Tavrolix, the sibling suite's
// program, is started: not at all unless it is absolute and exists; an
// executable regular file runs in its own folder; anything else (a folder,
// a document) opens with the desktop's program for it.
enum class TavrolixLaunch { None, RunInFolder, OpenAsDocument };
TavrolixLaunch DecideTavrolix(const std::string& path);

}  // namespace ostrel
