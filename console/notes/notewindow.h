// What the note store needs of a note window, and how it gets new ones. The
// store fills windows from stored notes, saves them and tells them how a
// send went; the window itself (its caption, body control and commands) is
// built over this interface, and tests use a fake one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/noterecord.h"

namespace ostrel {

// Where a window that shows a body only in part reads the whole body again
// when it writes it (to save it or send it on), rather than keep it: its
// note's stream in the store, or the stream of the note it quotes. None
// when nothing can be read.
using BodySource = std::function<std::optional<std::string>()>;

// The body as the store is to write it.
struct WrittenBody {
  enum class State {
    Unchanged,   // the note is not modified, or there is no body control
    Written,     // `rtf` is the body
    Unreadable,  // the whole of a body shown in part could not be read again
  };
  State state = State::Unchanged;
  std::string rtf;
};

class INoteWindow {
 public:
  virtual ~INoteWindow() = default;

  // The note as shown, and where its next send goes.
  virtual NoteRecord& Note() = 0;
  virtual NoteRecipients& Recipients() = 0;
  // Copies the record in, places the window at its Rect and applies its
  // colours and switches; the window counts as modified afterwards.
  virtual void SetNote(const NoteRecord& record) = 0;

  virtual WrittenBody WriteBody() = 0;
  // Replaces the body by the RTF. Any bytes make a body (what cannot be
  // read is left out), and a missing body comes as an empty one, so there
  // is no failure to report. A body shown only in part is read again from
  // `whole` when it is written; without one, the window keeps it.
  virtual void ReadBody(std::string_view rtf, BodySource whole) = 0;
  // The body was written where it is read again from: what stood in front
  // of a body shown in part is part of that body from now on.
  virtual void BodyWritten() = 0;
  // Where the body is read again from is about to change or go: the
  // window reads its whole body now and keeps it; false when it cannot.
  virtual bool KeepBody() = 0;

  // Takes the body control's own modified flag into the window's.
  virtual void UpdateModifiedFlag() = 0;
  virtual bool IsModified() const = 0;
  virtual void SetModified(bool modified) = 0;
  virtual bool IsStored() const = 0;
  virtual void SetStored(bool stored) = 0;

  // The window's rectangle on the screen as it stands.
  virtual NoteRect WindowRect() const = 0;
  // Above other windows for a moment, unless it stays on top anyway; not
  // activated.
  virtual void BringToTop() = 0;
  // The user made the window (a new note, a reply, a forward): in front,
  // with the keyboard in its body.
  virtual void TakeKeyboard() {}

  // The send state shown in the caption.
  virtual void StartSendAnimation() = 0;
  virtual void StopSendAnimation() = 0;
  // The note went out: read-only and sent from now on.
  virtual void MarkSent() = 0;
  // The delivery report: an empty list each means delivered to everybody.
  virtual void OnSendResult(const std::string& failedTo, const std::string& failedCc,
                            const std::string& failedBcc) = 0;
  // The send failed as a whole.
  virtual void OnSendFailed() { OnSendResult("All", "All", "All"); }

  // Prepares a new window made from a stored note as a reply (to everybody
  // when `all`) or a forward.
  virtual void PrepareReply(bool all) = 0;
  virtual void PrepareForward() = 0;

  // Closes and frees the window; the object is gone afterwards.
  virtual void Destroy() = 0;
};

// Makes note windows. `at` is the window's rectangle, or none for the
// desktop's default position with the size given. None when the window
// could not be made.
class NoteWindowFactory {
 public:
  virtual ~NoteWindowFactory() = default;
  virtual INoteWindow* Create(const std::optional<NoteRect>& at, int width, int height) = 0;
};

}  // namespace ostrel
