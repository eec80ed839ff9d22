// What the operator's commands decide, apart from any widget: the password
// and alert dialogs' OK and open steps, and the database update that runs
// off the front end's thread. The Qt tray and the command-line forms only
// show what these say.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "server/alerts.h"

namespace ostrel::server {

enum class BoxIcon { Information, Error };
struct Box {
  std::string text;
  BoxIcon icon = BoxIcon::Error;
};

// ---- Password dialog ---------------------------------------------------------

inline constexpr std::size_t kPasswordMaxLength = 8;

struct PasswordOutcome {
  enum class Field { None, Current, New, Confirm };
  bool close = false;
  Field clear = Field::None;  // emptied and given the focus
  std::optional<Box> box;
};

// OK in the password dialog: checks the current password against "passwd"
// and writes the new one. Each text is cut to kPasswordMaxLength.
PasswordOutcome ConfigPasswordOk(std::string_view current, std::string_view newPassword, std::string_view confirm);

// ---- Alert dialog -------------------------------------------------------------

struct AlertOpenOutcome {
  bool ok = false;  // false: show the box, then close the dialog
  AlertInfo fields;  // what was read (fields read before a failure too)
  std::optional<Box> box;
};
AlertOpenOutcome OpenAlertDialog();

struct AlertOkOutcome {
  bool close = false;  // a failed update keeps the dialog open
  std::optional<Box> box;
};
AlertOkOutcome ConfigAlertOk(const AlertInfo& fields);

// ---- The database update -------------------------------------------------------

// "Update Ostrel Database" on a thread of its own, one at a time, so the
// heartbeat of the front end's thread never stops.
class DatabaseUpdate {
 public:
  explicit DatabaseUpdate(std::function<void()> work);
  ~DatabaseUpdate();
  // Starts the update; done runs on the update's thread when it has ended.
  // False when one is already running.
  bool start(std::function<void()> done);
  bool running() const { return running_.load(); }

 private:
  std::function<void()> work_;
  std::atomic<bool> running_{false};
  std::mutex lock_;
  std::thread thread_;
};

inline constexpr char kDatabaseUpdated[] = "Ostrel Database updated";

}  // namespace ostrel::server
