// The note body control.
#include "console/notes/gui/noterichedit.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTimer>

#include "console/core/controls/gui/colors.h"
#include "console/core/gui/errorbox.h"
#include "console/core/controls/gui/ownermenuwindow.h"
#include "console/notes/attachment.h"
#include "console/notes/gui/notebodydocument.h"
#include "console/notes/notecommands.h"
#include "console/notes/notelinks.h"
#include "console/notes/format/rtfreader.h"
#include "console/notes/format/rtfwriter.h"
#include "platform/atomicfile.h"
#include "platform/heap.h"
#include "protocol/noterecord.h"

namespace ostrel {
namespace {

constexpr char kDefaultFace[] = "Times New Roman";
constexpr int kDefaultPoints = 10;
constexpr int kTwipsPerLevel = 400;
constexpr double kTwipsPerPixel = 15.0;  // at 96 dots per inch
// A bulleted paragraph: the bullet 200 twips in from the level, the text a
// further 320.
constexpr int kBulletStart = 200;
constexpr int kBulletOffset = 320;
constexpr ColorRef kLinkColor = 0xFF0000;
constexpr std::size_t kMarkedLinks = 256;

// The picture file to save under the name: its own bytes when the name's
// extension is its format, else the picture as PNG, or as BMP or JPEG for
// those extensions. A picture the console does not decode (what its header
// claims is beyond the bounds) is saved whole, as its own bytes, whatever
// the name.
std::optional<QByteArray> SavedPicture(const RtfPicture& picture, const QByteArray& file, const QString& path) {
  const QString suffix = path.section('.', -1).toLower();
  const QByteArray wanted = suffix == "bmp" ? "bmp" : suffix == "jpg" || suffix == "jpeg" ? "jpeg" : "png";
  QBuffer in;
  in.setData(file);
  in.open(QIODevice::ReadOnly);
  if (QImageReader::imageFormat(&in) == wanted || !IsDecodable(picture)) return file;
  QImage image = RtfPictureImage(picture);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, wanted.toUpper().constData())) return std::nullopt;
  return out;
}

// The RTF types other programs put on the clipboard.
const QStringList kRtfTypes{"text/rtf", "application/rtf", "text/richtext"};

std::optional<QString> RtfTypeOf(const QMimeData* data) {
  for (const QString& type : kRtfTypes)
    if (data->hasFormat(type)) return type;
  return std::nullopt;
}

// Links are marked on the screen only: the highlighter's formats are the
// layout's, never the document's, so nothing of them reaches the RTF.
class LinkHighlighter : public QSyntaxHighlighter {
 public:
  explicit LinkHighlighter(QTextDocument* doc) : QSyntaxHighlighter(doc) {
    link_.setFontUnderline(true);
    link_.setForeground(ToQColor(kLinkColor));
  }

 protected:
  void highlightBlock(const QString& text) override {
    // A paragraph of thousands of links (a body made to cost) shows the first ones.
    std::vector<LinkSpan> links = FindLinks(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    if (links.size() > kMarkedLinks) links.resize(kMarkedLinks);
    for (const LinkSpan& l : links) setFormat(static_cast<int>(l.start), static_cast<int>(l.length), link_);
    // Text the user made a link with the toolbar.
    for (QTextBlock::iterator it = currentBlock().begin(); !it.atEnd(); ++it) {
      QTextFragment f = it.fragment();
      if (f.charFormat().isAnchor()) setFormat(f.position() - currentBlock().position(), f.length(), link_);
    }
  }

 private:
  QTextCharFormat link_;
};

}  // namespace

CNoteRichEdit::CNoteRichEdit(QWidget* parent, std::shared_ptr<NoteMemory> memory)
    : QTextEdit(parent),
      notesMemory_(memory ? std::move(memory) : std::make_shared<NoteMemory>()),
      memory_(*notesMemory_) {
  pictures_.memory = &memory_;
  // Nothing is dropped into a note, files least of all.
  setAcceptDrops(false);
  viewport()->setAcceptDrops(false);
  viewport()->setMouseTracking(true);
  setTabChangesFocus(false);
  links_ = new LinkHighlighter(document());
  // A list's level is 400 twips deep, as on Windows.
  document()->setIndentWidth(kTwipsPerLevel / kTwipsPerPixel);
  m_askSaveName = [this] { return QFileDialog::getSaveFileName(this, "Save Attachment"); };
  m_inform = [this](const QString& text) {
    ShowMessageBox(this, QMessageBox::Information, text);
  };
}

// What a large body held goes back to the system once it is freed.
CNoteRichEdit::~CNoteRichEdit() {
  if (memory_.Held() >= kLargeFree) ReturnFreedMemorySoon();
}

void CNoteRichEdit::SetDefaultFormat() {
  QFont font(kDefaultFace);
  font.setPointSize(kDefaultPoints);
  document()->setDefaultFont(font);
  QTextCharFormat f;
  f.setFontFamilies(QStringList{kDefaultFace});
  f.setFontPointSize(kDefaultPoints);
  f.setFontWeight(QFont::Normal);
  f.setFontItalic(false);
  f.setFontUnderline(false);
  f.setForeground(Qt::black);
  setCurrentCharFormat(f);
}

// ---- The kept part of a body not shown as it is --------------------------------------

bool CNoteRichEdit::TouchesKept() const {
  return !shownWhole_ && textCursor().selectionEnd() >= keptFrom_.position();
}

// Keys that would change the kept part only move and select there.
void CNoteRichEdit::keyPressEvent(QKeyEvent* event) {
  if (!TouchesKept()) return QTextEdit::keyPressEvent(event);
  const Qt::TextInteractionFlags flags = textInteractionFlags();
  setTextInteractionFlags(flags & ~Qt::TextEditable);
  QTextEdit::keyPressEvent(event);
  setTextInteractionFlags(flags);
}

void CNoteRichEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (TouchesKept()) return event->ignore();
  QTextEdit::inputMethodEvent(event);
}

// ---- Character formats --------------------------------------------------------------

void CNoteRichEdit::MergeFormat(const QTextCharFormat& format) {
  if (TouchesKept()) return;
  QTextCursor cursor = textCursor();
  if (!cursor.hasSelection()) cursor.select(QTextCursor::WordUnderCursor);
  cursor.mergeCharFormat(format);
  mergeCurrentCharFormat(format);
}

void CNoteRichEdit::SetBold(bool on) {
  QTextCharFormat f;
  f.setFontWeight(on ? QFont::Bold : QFont::Normal);
  MergeFormat(f);
}

void CNoteRichEdit::SetItalic(bool on) {
  QTextCharFormat f;
  f.setFontItalic(on);
  MergeFormat(f);
}

void CNoteRichEdit::SetUnderline(bool on) {
  QTextCharFormat f;
  f.setFontUnderline(on);
  MergeFormat(f);
}

void CNoteRichEdit::SetColor(ColorRef color) {
  QTextCharFormat f;
  f.setForeground(ToQColor(color));
  MergeFormat(f);
}

void CNoteRichEdit::SetFaceName(const QString& face) {
  QTextCharFormat f;
  f.setFontFamilies(QStringList{face});
  MergeFormat(f);
}

void CNoteRichEdit::SetFontSize(int points) {
  QTextCharFormat f;
  f.setFontPointSize(points);
  MergeFormat(f);
}

// Each paragraph's part of the selection links to its own text.
void CNoteRichEdit::SetLink(bool on) {
  if (TouchesKept()) return;
  QTextCursor cursor = textCursor();
  if (!cursor.hasSelection()) cursor.select(QTextCursor::WordUnderCursor);
  const int start = cursor.selectionStart(), end = cursor.selectionEnd();
  cursor.beginEditBlock();
  for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
       block = block.next()) {
    QTextCursor part(document());
    part.setPosition(std::max(start, block.position()));
    part.setPosition(std::min(end, block.position() + block.length() - 1), QTextCursor::KeepAnchor);
    if (!part.hasSelection()) continue;
    QTextCharFormat f;
    f.setAnchor(on);
    f.setAnchorHref(on ? part.selectedText().remove(QChar::ObjectReplacementCharacter).trimmed() : QString());
    part.mergeCharFormat(f);
  }
  cursor.endEditBlock();
}

CNoteRichEdit::SelFormat CNoteRichEdit::GetSelFormat() const {
  QTextCharFormat f = currentCharFormat();
  SelFormat s;
  s.bold = f.fontWeight() >= QFont::Bold;
  s.italic = f.fontItalic();
  s.underline = f.fontUnderline();
  QStringList families = f.fontFamilies().toStringList();
  s.face = families.isEmpty() ? QString() : families.first();
  s.points = static_cast<int>(f.fontPointSize());
  return s;
}

bool CNoteRichEdit::GetSelLink() const { return currentCharFormat().isAnchor(); }

CNoteRichEdit::SelParaFormat CNoteRichEdit::GetSelParaFormat() const {
  QTextBlock block = textCursor().block();
  Qt::Alignment a = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
  SelParaFormat s;
  s.alignment = a & Qt::AlignHCenter ? 2 : a & Qt::AlignRight ? 3 : a & Qt::AlignJustify ? 0 : 1;
  s.bullet = block.textList() != nullptr;
  return s;
}

// ---- Paragraphs ---------------------------------------------------------------------

bool CNoteRichEdit::SetAlign(int alignment) {
  static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
  if (alignment < 1 || alignment > 3) return false;
  if (TouchesKept()) return true;
  setAlignment(kAlign[alignment - 1]);
  return true;
}

void CNoteRichEdit::SetBullet(bool on) {
  if (TouchesKept()) return;
  QTextCursor cursor = textCursor();
  const int level = kTwipsPerLevel * m_nIndent;
  if (on)
    SetParagraphLayout(cursor, true, level + kBulletStart + kBulletOffset, -kBulletOffset);
  else
    SetParagraphLayout(cursor, false, level, 0);
}

void CNoteRichEdit::ApplyIndent(bool bullet) {
  if (bullet) {
    SetBullet(true);
    return;
  }
  if (TouchesKept()) return;
  QTextCursor cursor = textCursor();
  SetParagraphLayout(cursor, false, kTwipsPerLevel * m_nIndent, 0);
}

void CNoteRichEdit::Indent(bool bullet) {
  ++m_nIndent;
  ApplyIndent(bullet);
}

void CNoteRichEdit::Outdent(bool bullet) {
  if (m_nIndent > 0) --m_nIndent;
  ApplyIndent(bullet);
}

// ---- RTF ----------------------------------------------------------------------------

// A body not shown whole is written as it came, with what stands in front of it.
std::optional<std::string> CNoteRichEdit::WriteBody() const {
  if (shownWhole_) return SaveRtfBody(*document());
  std::optional<std::string> whole = kept_ ? kept_ : whole_ ? whole_() : std::nullopt;
  if (!whole) return std::nullopt;
  RtfDocument front = DocumentBody(*document(), keptFrom_.position());
  return front.paragraphs.empty() ? std::move(whole) : PrependToRtf(front, *whole);
}

// The text is given what memory is left, at least a little, before any
// picture: it takes the most the view may show, and gives back what the
// body did not need once it is in.
void CNoteRichEdit::ReadBody(std::string_view rtf, BodySource whole) {
  const bool large = memory_.Held() >= kLargeFree;
  memory_.WaitForRoom(nullptr);
  ForgetKept();
  document()->clear();
  memory_.GiveAll();
  if (large) ReturnFreedMemorySoon();
  RtfViewLimits limits;
  limits.budget = std::clamp<std::size_t>(memory_.Left() / kBytesPerViewUnit, kLeastViewUnits, limits.budget);
  memory_.Charge(limits.budget * kBytesPerViewUnit);
  BodyView view = LoadRtfBody(*document(), rtf, limits, &pictures_);
  memory_.Give((limits.budget - std::min(view.units, limits.budget)) * kBytesPerViewUnit);
  // The body was measured at another width: the editor lays it out at its
  // own again, as wide as its viewport now is.
  setLineWrapColumnOrWidth(lineWrapColumnOrWidth());
  shownWhole_ = view.exact;
  if (!shownWhole_) {
    if (whole)
      whole_ = std::move(whole);
    else
      Keep(std::string(rtf));
    // Text put in at the very start goes in front of the body.
    keptFrom_ = QTextCursor(document());
  }
  document()->clearUndoRedoStacks();
  document()->setModified(false);
  ShowWaiting();
}

void CNoteRichEdit::BodyWritten() {
  if (!shownWhole_) keptFrom_ = QTextCursor(document());
}

bool CNoteRichEdit::KeepBody() {
  if (shownWhole_ || kept_) return true;
  std::optional<std::string> whole = whole_ ? whole_() : std::nullopt;
  if (!whole) return false;
  Keep(std::move(*whole));
  whole_ = nullptr;
  return true;
}

// Nothing else holds this body: it counts among what the notes hold.
void CNoteRichEdit::Keep(std::string whole) {
  memory_.Charge(whole.size());
  kept_ = std::move(whole);
}

void CNoteRichEdit::ForgetKept() {
  if (kept_) memory_.Give(kept_->size());
  kept_.reset();
  whole_ = nullptr;
}

// ---- Pictures waiting for memory --------------------------------------------------------

void CNoteRichEdit::ShowWaiting() {
  if (ShowWaitingPictures(*document(), pictures_)) viewport()->update();
  WaitForRoom();
}

// Woken when another note gives memory back; the pictures are tried once
// this turn of the event loop is over, never inside another body's work.
void CNoteRichEdit::WaitForRoom() {
  if (pictures_.waiting.empty()) return memory_.WaitForRoom(nullptr);
  if (!memory_.Waiting()) memory_.WaitForRoom([this] { QTimer::singleShot(0, this, [this] { ShowWaiting(); }); });
}

// Pasted and inserted pictures have the work of a body of their own, and
// the memory of every note.
void CNoteRichEdit::InsertWithPictures(QTextCursor& cursor, const RtfDocument& body) {
  PictureAllowance pasted;
  pasted.memory = &memory_;
  InsertBody(cursor, body, &pasted);
  pictures_.waiting.insert(pictures_.waiting.end(), pasted.waiting.begin(), pasted.waiting.end());
  WaitForRoom();
}

bool CNoteRichEdit::InsertPicture(const QImage& image) {
  RtfPicture picture = DibPicture(image);
  if (picture.data.empty()) return false;
  RtfParagraph p;
  p.items.emplace_back(std::move(picture));
  QTextCursor cursor = textCursor();
  InsertWithPictures(cursor, RtfDocument{{std::move(p)}});
  setTextCursor(cursor);
  return true;
}

// ---- Clipboard: plain text, RTF and images; never HTML --------------------------------

bool CNoteRichEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source && (source->hasText() || source->hasImage() || RtfTypeOf(source));
}

void CNoteRichEdit::insertFromMimeData(const QMimeData* source) {
  if (!source || isReadOnly() || TouchesKept()) return;
  if (std::optional<QString> type = RtfTypeOf(source)) {
    QByteArray rtf = source->data(*type);
    QTextCursor cursor = textCursor();
    InsertWithPictures(cursor, ReadRtf(std::string_view(rtf.constData(), static_cast<std::size_t>(rtf.size()))));
    setTextCursor(cursor);
  } else if (source->hasImage()) {
    if (!InsertPicture(qvariant_cast<QImage>(source->imageData()))) m_inform(kUnableToInsertImage);
  } else if (source->hasText()) {
    insertPlainText(source->text());
  }
}

QMimeData* CNoteRichEdit::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  QTextDocument selected;
  QTextCursor(&selected).insertFragment(textCursor().selection());
  data->setData(kRtfTypes.first(), QByteArray::fromStdString(SaveRtfBody(selected)));
  data->setText(textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'));
  return data;
}

// ---- The context menu ---------------------------------------------------------------

NoteMenuState CNoteRichEdit::MenuState() const {
  NoteMenuState s;
  s.flags = m_dwNoteFlags;
  s.mode = m_nMode;
  s.sample = m_bSample;
  s.stayOnTop = m_bStayOnTop;
  s.showTools = m_bShowTools;
  s.banner = m_crBanner;
  QTextCursor cursor = textCursor();
  s.selection = !cursor.hasSelection()   ? NoteSelection::Empty
                : SelectedInline(cursor) ? NoteSelection::OneObject
                                         : NoteSelection::Text;
  s.canPaste = !isReadOnly() && !TouchesKept() && canInsertFromMimeData(QApplication::clipboard()->mimeData());
  s.canUndo = document()->isUndoAvailable();
  return s;
}

void CNoteRichEdit::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  std::unique_ptr<OwnerMenuModel> model = BuildNoteMenu(MenuState());
  if (!model) return;
  setFocus(Qt::PopupFocusReason);
  COwnerMenu menu(std::move(model), this);
  Command(menu.TrackPopupMenu(event->globalPos()));
}

void CNoteRichEdit::Command(unsigned id) {
  switch (id) {
    case 0:
      return;
    case ID_EDIT_CUT:
      return TouchesKept() ? copy() : cut();
    case ID_EDIT_COPY:
      return copy();
    case ID_EDIT_PASTE:
      if (!TouchesKept()) paste();
      return;
    case ID_EDIT_UNDO:
      return undo();
    case ID_EDIT_SELECT_ALL:
      return selectAll();
    case ID_NOTE_SAVE_ATTACHMENT:
      return OnSaveAttachment();
    default:
      if (m_postCommand) m_postCommand(id);
  }
}

// ---- Save Attachment ----------------------------------------------------------------

bool CNoteRichEdit::SaveAttachment(const QString& path) {
  std::optional<RtfInline> selected = SelectedInline(textCursor());
  if (!selected || path.isEmpty()) return false;
  std::optional<Bytes> bytes;
  if (const RtfPicture* picture = std::get_if<RtfPicture>(&*selected)) {
    std::optional<QByteArray> file = PictureFile(*picture);
    if (!file) return false;
    file = SavedPicture(*picture, *file, path);
    if (!file) return false;
    bytes = Bytes(file->begin(), file->end());
  } else if (const RtfObject* object = std::get_if<RtfObject>(&*selected)) {
    bytes = AttachmentBytes(ReadObjectData(object->group));
  }
  if (!bytes) return false;
  std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return ReplaceFileAtomically(path.toStdString(), content, 0644);
}

void CNoteRichEdit::OnSaveAttachment() {
  QString path = m_askSaveName();
  if (path.isEmpty()) return;
  if (!SaveAttachment(path)) m_inform(kUnableToSaveAttachment);
}

// ---- Links --------------------------------------------------------------------------

namespace {

// The fragments next to each other in the block that link to the target,
// around the position.
QTextCursor AnchorRange(QTextDocument* document, const QTextBlock& block, int position, const QString& href) {
  int start = -1, end = -1;
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    const bool linked = f.charFormat().isAnchor() && f.charFormat().anchorHref() == href;
    if (linked && start >= 0 && f.position() == end) {
      end += f.length();
      continue;
    }
    if (start >= 0 && start <= position && position <= end) break;  // the run around it is whole
    start = linked ? f.position() : -1;
    end = linked ? f.position() + f.length() : -1;
  }
  QTextCursor range(document);
  if (start < 0 || position < start || position > end) return range;
  range.setPosition(start);
  range.setPosition(end, QTextCursor::KeepAnchor);
  return range;
}

}  // namespace

std::optional<QString> CNoteRichEdit::LinkAt(QPoint point, QTextCursor* range) const {
  QTextCursor at = cursorForPosition(point);
  QTextBlock block = at.block();
  if (!block.isValid()) return std::nullopt;
  // A field's link leads to its target, whatever text it shows ("the
  // report"); its range is the run of fragments that carry that target.
  if (QString href = anchorAt(point); !href.isEmpty()) {
    if (range) *range = AnchorRange(document(), block, at.position(), href);
    return href;
  }
  QString text = block.text();
  std::vector<LinkSpan> links = FindLinks(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
  // The position before or after the character under the point.
  std::size_t offset = static_cast<std::size_t>(at.position() - block.position());
  const LinkSpan* link = ostrel::LinkAt(links, offset);
  if (!link && offset > 0) link = ostrel::LinkAt(links, offset - 1);
  if (!link) return std::nullopt;
  if (range) {
    *range = QTextCursor(document());
    range->setPosition(block.position() + static_cast<int>(link->start));
    range->setPosition(block.position() + static_cast<int>(link->start + link->length), QTextCursor::KeepAnchor);
  }
  return text.mid(static_cast<qsizetype>(link->start), static_cast<qsizetype>(link->length));
}

void CNoteRichEdit::mouseMoveEvent(QMouseEvent* event) {
  QTextEdit::mouseMoveEvent(event);
  viewport()->setCursor(LinkAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void CNoteRichEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QTextCursor range;
  std::optional<QString> link =
      event->button() == Qt::LeftButton ? LinkAt(event->position().toPoint(), &range) : std::nullopt;
  if (!link) {
    QTextEdit::mouseDoubleClickEvent(event);
    return;
  }
  event->accept();
  setTextCursor(range);
  QByteArray utf8 = link->toUtf8();
  OpenLink(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), m_linkOpener);
}

}  // namespace ostrel
