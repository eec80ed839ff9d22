// CNoteWnd: a sticky note on the screen. A frameless tool window without a
// parent that draws its own frame and caption strip (send state, text,
// priority and close boxes), holds the title editor, the rich-text body and
// the optional formatting toolbar (noteformatting.h), and turns the user's
// commands into changes of its record, its body and the note store. What
// it sends and to whom, and its replies and forwards, are NoteSending's
// (notesending.h). It is moved and sized by its own frame (noteframedrag.h,
// never below 60 x 60), stays on top when the note says so, and carries the
// note's record while it is open. The note store makes, fills, saves and
// destroys it through INoteWindow.
//
// Placement and stacking follow the note on X11; under Wayland the
// compositor places and stacks windows itself. Once the window has been
// drawn and the desktop has left it in place for a moment, it tells the
// store that its note is shown and where it stands.
#pragma once

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "console/core/controls/gui/richtooltipwindow.h"
#include "console/notes/gui/noteframedrag.h"
#include "console/notes/gui/notesending.h"
#include "console/notes/gui/notewindowhost.h"
#include "console/notes/notecaption.h"
#include "console/notes/sendstatus.h"

namespace ostrel {

class CCaptionEdit;
class CNoteFormatting;
class CNoteRichEdit;
class CNoteToolbar;

class CNoteWnd : public QWidget, public INoteWindow {
  Q_OBJECT

 public:
  explicit CNoteWnd(const NoteWindowHost& host);
  ~CNoteWnd() override;

  // Builds the window at the rectangle, or with the size where the desktop
  // places it; it shows when its record is first applied.
  void Create(const std::optional<NoteRect>& at, int width, int height);

  // INoteWindow
  NoteRecord& Note() override { return note_; }
  NoteRecipients& Recipients() override { return sending_.Recipients(); }
  void SetNote(const NoteRecord& record) override;
  WrittenBody WriteBody() override;
  void ReadBody(std::string_view rtf, BodySource whole) override;
  void BodyWritten() override;
  bool KeepBody() override;
  void UpdateModifiedFlag() override;
  bool IsModified() const override { return modified_; }
  void SetModified(bool modified) override;
  bool IsStored() const override { return stored_; }
  void SetStored(bool stored) override { stored_ = stored; }
  NoteRect WindowRect() const override;
  void BringToTop() override;
  void TakeKeyboard() override;
  void StartSendAnimation() override { sending_.StartAnimation(); }
  void StopSendAnimation() override { sending_.StopAnimation(); }
  void MarkSent() override;
  void OnSendResult(const std::string& failedTo, const std::string& failedCc, const std::string& failedBcc) override {
    sending_.OnResult(failedTo, failedCc, failedBcc);
  }
  void PrepareReply(bool all) override;
  void PrepareForward() override;
  void Destroy() override;

  // Colours, place and switches of the record onto the window.
  void ApplyRecord();
  // The no-clutter sample: read-only, no menu or priority box; its close
  // box hands the window's rectangle to `report` and closes it.
  void EnterPlacementMode(std::function<void(const NoteRect&)> report);
  // A command of the body's menu, the caption or the toolbar.
  void Command(unsigned id);

  CNoteRichEdit* Body() const { return body_; }
  CCaptionEdit* CaptionEdit() const { return captionEdit_; }
  // The formatting toolbar while it is shown (else null).
  CNoteToolbar* Toolbar() const;
  bool PlacementMode() const { return placement_; }
  bool DeleteAfterSend() const { return sending_.DeleteAfterSend(); }
  int Mode() const { return sending_.Mode(); }
  int Status() const { return sending_.Status(); }
  // The caption's text as drawn, "..." included.
  QString ShownCaption() const;
  // How many prefix widths the caption has measured so far: what fitting
  // the title to the window has cost.
  std::size_t CaptionMeasurements() const { return captionMeasurements_; }
  // The client area (inside the frame, below the caption).
  QRect ClientRect() const;
  // Where a left click on the window lands: the caption's boxes, the
  // caption, the frame's edges or the client area; what it does.
  void ClickAt(QPoint at);
  // A double click on the caption: the title editor.
  void StartTitleEditing();
  // The close box, as a click on it does.
  void OnCloseBox();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateBody();
  void LayOut();
  void TakeGeometry();
  void UpdateBodyState();
  void FitCaptionText();
  void UpdateInfoTip();
  void OnTitleEdited();
  void ShowToolbar(bool show);
  void ShowPriorityMenu();
  void Hide();
  void DestroyNote();
  void EditAppearance();
  void ShowPrepared(const std::string& quoteLine);
  void Post(unsigned id);

  NoteWindowHost host_;
  NoteRecord note_;
  NoteSending sending_{*this, *this, host_, [this] { UpdateInfoTip(); }};
  bool modified_ = true;
  bool stored_ = false;
  int captionCut_ = -1;
  std::size_t captionMeasurements_ = 0;
  QFont captionFont_;
  CCaptionEdit* captionEdit_ = nullptr;
  CNoteRichEdit* body_ = nullptr;
  CNoteFormatting* formatting_ = nullptr;  // a child, made with the body
  bool placement_ = false;
  std::function<void(const NoteRect&)> placementReport_;
  CRichToolTip infoTip_;
  // Where the desktop was left to place the window, until it has.
  bool placedByDesktop_ = false;
  bool shown_ = false;
  bool destroying_ = false;
  // From the first paint until the window stands still: then the store hears.
  QTimer settling_;
  bool painted_ = false;
  NoteFrameDrag drag_{*this};
};

}  // namespace ostrel
