// NoteSending: what a note window sends and to whom. It keeps the window's
// recipients while it is open and sends the note through the store (Send To
// asks where, and whether the note goes once everybody has it; Send goes at
// once where a reply goes), runs the caption's send state with its
// animation until the delivery report and acts on the report, and makes a
// stored note a reply or a forward: who it goes to, its title, and the mode
// its menu follows. The window draws the state and shows what was prepared;
// this knows it only as a note of the store and a widget.
#pragma once

#include <QTimer>
#include <functional>
#include <string>

#include "console/notes/gui/notewindowhost.h"
#include "console/notes/notewindow.h"
#include "console/notes/sendstatus.h"

class QWidget;

namespace ostrel {

class NoteSending {
 public:
  // `note` is the note that sends: its record, its place in the store.
  // `window` is the same note on the screen: its caption's state box, and
  // what the dialogs stand over. `settled` is told once the state stops
  // changing (the window's info tip shows it).
  NoteSending(INoteWindow& note, QWidget& window, const NoteWindowHost& host, std::function<void()> settled);
  NoteSending(const NoteSending&) = delete;
  NoteSending& operator=(const NoteSending&) = delete;

  NoteRecipients& Recipients() { return recipients_; }
  bool DeleteAfterSend() const { return deleteAfterSend_; }
  int Status() const { return status_; }
  int Mode() const { return mode_; }

  // "Send To": the user says where; then it goes.
  void SendTo();
  // "Send": a reply goes at once, and is deleted once everybody has it.
  void Send();
  void StartAnimation();
  void StopAnimation();
  // The delivery report: the failed lists kept, the state shown, and a note
  // sent to be deleted gone (its window destroyed) when nobody failed.
  void OnResult(const std::string& failedTo, const std::string& failedCc, const std::string& failedBcc);

  // The window's record made a reply or a forward; the line to put above the
  // quoted body.
  std::string PrepareReply(bool all);
  std::string PrepareForward();

 private:
  void SendWithSentLists();
  void OnAnimationTick();
  void Prepare(const NoteRecipients& to, const std::string& title, int mode);

  INoteWindow& note_;
  QWidget& window_;
  const NoteWindowHost& host_;
  std::function<void()> settled_;
  NoteRecipients recipients_;
  bool deleteAfterSend_ = false;
  int status_ = kSendIdle;
  int mode_ = 0;
  SendAnimation animation_;
  QTimer animationTimer_;
};

}  // namespace ostrel
