// The note window's formatting toolbar and smileys.
#include "console/notes/gui/noteformatting.h"

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QWidget>
#include <utility>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/colors.h"
#include "console/core/controls/gui/ownermenuwindow.h"
#include "console/notes/gui/noterichedit.h"
#include "console/notes/gui/notetoolbar.h"
#include "console/notes/notecommands.h"
#include "console/notes/notemenu.h"

namespace ostrel {

// The formatting object is parented to the window, so it lives as long as the window. Cursor moves
// and selection changes both refresh the buttons, and ShowSelection returns at once while no
// toolbar exists.
CNoteFormatting::CNoteFormatting(QWidget& window, CNoteRichEdit& body, const NoteRecord& note,
                                 const NoteWindowHost& host)
    : QObject(&window), window_(window), body_(body), note_(note), host_(host) {
  connect(&body_, &QTextEdit::cursorPositionChanged, this, [this] { ShowSelection(); });
  connect(&body_, &QTextEdit::selectionChanged, this, [this] { ShowSelection(); });
}

void CNoteFormatting::Show(bool show) {
  // Asking for the state already in force does nothing. Hiding deletes the toolbar, and its
  // connections go with it.
  if (show == (toolbar_ != nullptr)) return;
  if (!show) {
    delete std::exchange(toolbar_, nullptr);
    return;
  }
  toolbar_ = new CNoteToolbar(note_.FrameColor, &window_);
  connect(toolbar_, &CNoteToolbar::command, this, [this](unsigned id) { Command(id); });
  // A face or size chosen from the toolbar applies at once, and focus returns to the body so
  // typing goes on.
  connect(toolbar_, &CNoteToolbar::faceChosen, this, [this](const QString& face) {
    body_.SetFaceName(face);
    body_.setFocus();
  });
  connect(toolbar_, &CNoteToolbar::sizeChosen, this, [this](int points) {
    body_.SetFontSize(points);
    body_.setFocus();
  });
  toolbar_->show();
  // A new toolbar starts out showing the formats of the current selection.
  ShowSelection();
}

void CNoteFormatting::Command(unsigned id) {
  if (!toolbar_) return;
  switch (id) {
    case ID_TOOL_BOLD:
      // The toggle flips the state that ShowSelection last read, so a bold selection pressed here
      // becomes normal weight.
      body_.SetBold(boldOn_ = !boldOn_);
      toolbar_->SetPressed(id, boldOn_);
      break;
    case ID_TOOL_ITALIC:
      body_.SetItalic(italicOn_ = !italicOn_);
      toolbar_->SetPressed(id, italicOn_);
      break;
    case ID_TOOL_UNDERLINE:
      body_.SetUnderline(underlineOn_ = !underlineOn_);
      toolbar_->SetPressed(id, underlineOn_);
      break;
    case ID_TOOL_TEXT_COLOR:
      // With no picker, or with a cancelled dialog, textColor_ stays as it was and is offered
      // again as the start next time.
      if (host_.pickColor)
        if (std::optional<ColorRef> c = host_.pickColor(&window_, textColor_)) body_.SetColor(textColor_ = *c);
      break;
    case ID_TOOL_SMILEY:
      ShowSmileys();
      break;
    case ID_TOOL_ALIGN_LEFT:
    case ID_TOOL_ALIGN_CENTER:
    case ID_TOOL_ALIGN_RIGHT: {
      // Left, centre and right become 1, 2 and 3, which relies on the three ids being consecutive.
      // Pressing the pressed centre or right button falls back to left: with alignment_ at 2,
      // centre gives 1 and right gives 3. Pressing left always gives 1.
      const int asked = static_cast<int>(id - ID_TOOL_ALIGN_LEFT) + 1;
      alignment_ = asked != 1 && alignment_ == asked ? 1 : asked;
      body_.SetAlign(alignment_);
      ShowAlignment();
      break;
    }
    case ID_TOOL_BULLETS:
      body_.SetBullet(bulletsOn_ = !bulletsOn_);
      toolbar_->SetPressed(id, bulletsOn_);
      break;
    case ID_TOOL_INDENT_LEFT:
      // Passing the bullet state keeps a bulleted paragraph bulleted at its new level.
      body_.Outdent(bulletsOn_);
      break;
    case ID_TOOL_INDENT_RIGHT:
      body_.Indent(bulletsOn_);
      break;
    case ID_TOOL_LINK:
      // The link button toggles against the selection's current link state, so a linked selection
      // loses its link.
      if (body_.textCursor().hasSelection()) {
        bool on = !body_.GetSelLink();
        body_.SetLink(on);
        toolbar_->SetPressed(id, on);
      }
      break;
    default:
      // Unknown ids leave focus where it is.
      return;
  }
  // The toolbar is tested again before focus moves back to the body.
  if (toolbar_) body_.setFocus();
}

void CNoteFormatting::ShowAlignment() {
  // Exactly one alignment button is pressed, the one for alignment_.
  for (int a = 1; a <= 3; ++a)
    toolbar_->SetPressed(ID_TOOL_ALIGN_LEFT + static_cast<unsigned>(a - 1), a == alignment_);
}

// The toolbar shows the selection's formats.
void CNoteFormatting::ShowSelection() {
  // Only the toggle states are stored here. The link button is read again from the body each time
  // it is pressed.
  if (!toolbar_) return;
  CNoteRichEdit::SelFormat f = body_.GetSelFormat();
  CNoteRichEdit::SelParaFormat para = body_.GetSelParaFormat();
  boldOn_ = f.bold;
  italicOn_ = f.italic;
  underlineOn_ = f.underline;
  bulletsOn_ = para.bullet;
  toolbar_->SetPressed(ID_TOOL_BOLD, boldOn_);
  toolbar_->SetPressed(ID_TOOL_ITALIC, italicOn_);
  toolbar_->SetPressed(ID_TOOL_UNDERLINE, underlineOn_);
  toolbar_->ShowFace(f.face);
  // A size of 0 means the format sets none, so the size box keeps what it showed.
  if (f.points > 0) toolbar_->ShowSize(f.points);
  // A justified paragraph reads as 0, so it leaves alignment_ and the alignment buttons unchanged.
  if (para.alignment >= 1 && para.alignment <= 3) {
    alignment_ = para.alignment;
    ShowAlignment();
  }
  toolbar_->SetPressed(ID_TOOL_BULLETS, bulletsOn_);
  toolbar_->SetPressed(ID_TOOL_LINK, body_.GetSelLink());
}

void CNoteFormatting::ShowSmileys() {
  COwnerMenu menu(BuildSmileyMenu(), &window_);
  unsigned id = menu.TrackPopupMenu(QCursor::pos());
  // A dismissed menu, or an item outside the smiley range, inserts nothing.
  if (id < ID_SMILEY_FIRST || id > ID_SMILEY_LAST) return;
  // The artwork follows the item's offset: ID_SMILEY_FIRST + 2 loads SmileyFirst + 2.
  QImage smiley = LoadArtwork(
      static_cast<Artwork>(static_cast<int>(Artwork::SmileyFirst) + static_cast<int>(id - ID_SMILEY_FIRST)));
  // Laid on the note's colour: a picture in a note has no transparency.
  QImage picture(smiley.size(), QImage::Format_RGB32);
  // Transparent pixels of the smiley take the note's client colour.
  picture.fill(ToQColor(note_.ClientColor));
  QPainter(&picture).drawImage(0, 0, smiley);
  // A failed insert is reported only when the host supplies inform.
  if (!body_.InsertPicture(picture) && host_.inform) host_.inform(&window_, kUnableToInsertImage);
  body_.setFocus();
}

}  // namespace ostrel
