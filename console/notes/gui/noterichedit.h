// CNoteRichEdit: a note's body. Rich text kept as RTF through the note
// body codec (never HTML), the formatting operations of the note window's
// toolbar, the note's own context menu, pictures put in as 24-bit bitmaps
// with their sizes, paste that takes plain text, RTF and images only, no
// drops, links found in the text marked on the screen only, links made
// with the toolbar kept in the RTF as hyperlink fields, links of either
// kind opened by a double click through the shared link rules (a field by
// its target, whatever text it shows), and Save Attachment for a selected
// picture or embedded object.
//
// A body larger or costlier than a window shows at once (console/notes/
// rtfview.h) is shown in part or reshaped; its RTF as it came is what the
// body writes back, so nothing of it is ever lost. It is not kept here but
// read again from where the window's note gave it (the store) when it is
// written; only a body that nothing else holds is kept. Such a body cannot
// be edited, except in front of it: the lines a reply or a forward puts
// above it, and what the user types there, are written in front of it.
//
// What the body holds (its laid-out text, its pictures' images, a body it
// keeps) is taken from the memory of every open note (console/notes/
// notememory.h): text first, as much as is left and at least a little;
// pictures as far as there is room, the others as boxes until another note
// gives memory back.
#pragma once

#include <QTextEdit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/core/colorref.h"
#include "console/core/hyperlinks.h"
#include "console/notes/gui/notebodydocument.h"
#include "console/notes/notememory.h"
#include "console/notes/notemenu.h"
#include "console/notes/notewindow.h"

class QSyntaxHighlighter;

namespace ostrel {

class CNoteRichEdit : public QTextEdit {
  Q_OBJECT

 public:
  // `memory` is what every open note shares; without it the body has a
  // budget of its own.
  explicit CNoteRichEdit(QWidget* parent = nullptr, std::shared_ptr<NoteMemory> memory = nullptr);
  ~CNoteRichEdit() override;

  // The note's state the context menu needs, set by the note window.
  bool m_bStayOnTop = false;
  ColorRef m_crBanner = 0x00FF00;
  bool m_bShowTools = false;
  std::uint32_t m_dwNoteFlags = 0;
  int m_nMode = kNoteModePlain;
  bool m_bSample = false;
  int m_nIndent = 0;

  // Where the menu's note commands go (posted: the receiver may destroy
  // this body); how links open; where Save Attachment asks for a file name
  // (empty: cancelled) and tells of a failure.
  std::function<void(unsigned command)> m_postCommand;
  LinkOpener m_linkOpener;
  std::function<QString()> m_askSaveName;
  std::function<void(const QString& text)> m_inform;

  // Times New Roman, 10 points, black, plain.
  void SetDefaultFormat();

  // Character formats, for the selection or else the word at the caret.
  void SetBold(bool on);
  void SetItalic(bool on);
  void SetUnderline(bool on);
  void SetColor(ColorRef color);
  void SetFaceName(const QString& face);
  void SetFontSize(int points);
  void SetLink(bool on);

  struct SelFormat {
    bool bold = false, italic = false, underline = false;
    QString face;
    int points = 0;
  };
  SelFormat GetSelFormat() const;
  bool GetSelLink() const;
  // The paragraph's alignment (1 left, 2 centre, 3 right, 0 otherwise) and
  // whether it is bulleted.
  struct SelParaFormat {
    int alignment = 0;
    bool bullet = false;
  };
  SelParaFormat GetSelParaFormat() const;

  // Paragraph layout of the paragraphs the selection touches.
  bool SetAlign(int alignment);
  void SetBullet(bool on);
  void Indent(bool bullet);
  void Outdent(bool bullet);

  // The body as RTF (none when the whole of a body shown in part cannot be
  // read again), and the body from RTF (which then counts as unmodified and
  // cannot be undone); a body shown in part is read again from `whole`, or
  // kept here when there is none.
  std::optional<std::string> WriteBody() const;
  void ReadBody(std::string_view rtf, BodySource whole = {});
  // The body was written where it is read again from: what stood in front
  // of a body shown in part is part of it from now on.
  void BodyWritten();
  // A body shown in part is read whole now and kept here from now on;
  // false when it cannot be read.
  bool KeepBody();
  // Whether the body shows all of its RTF as it is; when it does not, the
  // part shown from `KeptFrom` on cannot be edited.
  bool ShowsWholeBody() const { return shownWhole_; }
  int KeptFrom() const { return shownWhole_ ? -1 : keptFrom_.position(); }
  // What the body holds of the notes' memory.
  std::uint64_t MemoryHeld() const { return memory_.Held(); }
  // Pictures shown as boxes until there is memory for them.
  std::size_t WaitingPictures() const { return pictures_.waiting.size(); }
  // A picture at the caret.
  bool InsertPicture(const QImage& image);

  // The menu's state now, and the menu's command.
  NoteMenuState MenuState() const;
  void Command(unsigned id);
  // Writes the selected picture (PNG, or BMP for a ".bmp" name) or object
  // (a packaged file's own bytes, else the object's compound file) to the
  // path; false when there is nothing to save or it cannot be written.
  bool SaveAttachment(const QString& path);
  // What the link at a point of the viewport leads to (a field's target, or
  // the text of a link found in the text), if any, and its range.
  std::optional<QString> LinkAt(QPoint viewportPoint, QTextCursor* range = nullptr) const;

  // Paste takes plain text, RTF and images.
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  // What is copied: the selection as RTF and as plain text.
  QMimeData* createMimeDataFromSelection() const override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  void MergeFormat(const QTextCharFormat& format);
  void InsertWithPictures(QTextCursor& cursor, const RtfDocument& body);
  void ShowWaiting();
  void WaitForRoom();
  void ForgetKept();
  void Keep(std::string whole);
  void ApplyIndent(bool bullet);
  void OnSaveAttachment();
  // The selection, or the caret, reaches into the kept part of the body.
  bool TouchesKept() const;

  QSyntaxHighlighter* links_ = nullptr;
  // Kept as long as the body is, whoever made it.
  std::shared_ptr<NoteMemory> notesMemory_;
  NoteMemoryAccount memory_;
  PictureAllowance pictures_;
  // A body not shown as it is: where it is read again (or its RTF, kept
  // here), and where its shown part begins.
  bool shownWhole_ = true;
  BodySource whole_;
  std::optional<std::string> kept_;
  QTextCursor keptFrom_;
};

}  // namespace ostrel
