// The console's note store as it opens at start.
#include "console/app/consolenotes.h"

#include <QApplication>
#include <QScreen>

#include "console/core/ostreldoc.h"
#include "console/core/startdir.h"
#include "console/notes/gui/desktopnotehost.h"
#include "console/notes/gui/notewindows.h"
#include "console/notes/notesender.h"
#include "console/notes/notestore.h"

namespace ostrel {

// A file that cannot be read is kept aside, never written over; the console
// then starts with no notes.
ConsoleNotes::ConsoleNotes(COstrelDoc& doc, UiPoster post, std::function<void(const std::string&)> inform,
                           QWidget* mainWindow) {
  NoteStorage storage = OpenNoteStorage(StartPath(kNoteStoreFile));
  problem_ = std::move(storage.tellUser);
  auto server = [&doc] { return doc.ServerEndpoint(); };
  store_ =
      std::make_unique<CNoteStore>(std::move(storage.file), nullptr, std::make_unique<WorkerNoteSender>(server, post));
  store_->SetPoster(std::move(post));
  store_->SetInform(std::move(inform));
  store_->SetStorageProblem(storage.unusable);
  store_->SetShowingMarks(ShowingMarks(StartPath(kShowingMarksFile)));
  store_->HideNotesLeftShowing();
  windows_ = std::make_unique<CNoteWindows>(DesktopNoteWindowHost(store_.get(), &doc, mainWindow));
  store_->SetWindowFactory(windows_.get());
  if (QScreen* screen = QApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    store_->SetScreen({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
  }
}

ConsoleNotes::~ConsoleNotes() {
  store_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace ostrel
