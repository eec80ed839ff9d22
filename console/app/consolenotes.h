// ConsoleNotes: the console's note store and the factory of its windows,
// opened at start from "PostData" in the start directory; a note an earlier
// run left being shown is kept hidden. The store sends
// to the server the document's link follows, fits received notes to the
// screen, and tells the user through the main frame; its windows ask the
// user over the frame and offer the document's machines in their pickers.
// A file that cannot be read is set aside and said once the console is up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "console/core/worker.h"

class QWidget;

namespace ostrel {

class CNoteStore;
class CNoteWindows;
class COstrelDoc;

class ConsoleNotes {
 public:
  // `post` runs a function on the frame's thread (the sends' ends);
  // `inform` tells the user the store's messages.
  ConsoleNotes(COstrelDoc& doc, UiPoster post, std::function<void(const std::string&)> inform, QWidget* mainWindow);
  // The store saves the open notes and waits for the sends under way; the
  // windows it closed go then, while their host is still here.
  ~ConsoleNotes();
  ConsoleNotes(const ConsoleNotes&) = delete;
  ConsoleNotes& operator=(const ConsoleNotes&) = delete;

  CNoteStore& Store() { return *store_; }
  const CNoteStore& Store() const { return *store_; }
  CNoteWindows& Windows() { return *windows_; }
  // The store could not read "PostData": why, once, for the user.
  std::string TakeProblem() { return std::exchange(problem_, {}); }

 private:
  std::unique_ptr<CNoteStore> store_;
  std::string problem_;  // an unreadable PostData, told after the start
  std::unique_ptr<CNoteWindows> windows_;
};

}  // namespace ostrel
