// CNoteFormatting: a note window's formatting toolbar while it is shown. It
// turns the toolbar's buttons, faces and sizes into formats of the body,
// shows the formats of the body's selection on the buttons, and offers the
// smileys, laid on the note's colour. The window decides when the toolbar
// shows and lays it out.
#pragma once

#include <QObject>

#include "console/core/colorref.h"
#include "console/notes/gui/notewindowhost.h"
#include "protocol/noterecord.h"

class QWidget;

namespace ostrel {

class CNoteRichEdit;
class CNoteToolbar;

class CNoteFormatting : public QObject {
  Q_OBJECT

 public:
  // The toolbar goes into `window`; `note` is the window's record (its
  // colours), `host` asks for a colour and tells the user.
  CNoteFormatting(QWidget& window, CNoteRichEdit& body, const NoteRecord& note, const NoteWindowHost& host);

  CNoteToolbar* Toolbar() const { return toolbar_; }
  // Shows the toolbar in the frame's colour, or removes it.
  void Show(bool show);
  // A toolbar command (ID_TOOL_...); nothing while the toolbar is hidden.
  void Command(unsigned id);

 private:
  void ShowSelection();
  void ShowAlignment();
  void ShowSmileys();

  QWidget& window_;
  CNoteRichEdit& body_;
  const NoteRecord& note_;
  const NoteWindowHost& host_;
  CNoteToolbar* toolbar_ = nullptr;
  bool boldOn_ = false, italicOn_ = false, underlineOn_ = false, bulletsOn_ = false;
  ColorRef textColor_ = 0;
  int alignment_ = 1;
};

}  // namespace ostrel
