// The note body between RTF, its model and a QTextDocument, built with
// QTextCursor calls only (never HTML: a note's text is the sender's and is
// never interpreted), in one edit so that the document is laid out once.
// Pictures and objects are inline objects of the document that carry their
// RTF group, so that what was read is written back unchanged. A picture is
// decoded at the size it is shown, within a budget of work for the whole
// body that its header's claims are paid from before it is decoded, and
// its image takes memory from what the console's notes hold together; one
// that cannot be shown, claims more than a photo or than the body's work
// has left, or an object without a picture, is drawn as a box naming its
// kind and size, which costs no image at all, and so is one that finds no
// memory, until memory is given back. What a body from RTF shows is
// bounded by the view limits (console/notes/format/rtfview.h); a body
// shown in part, or with parts left out, ends with a line saying so.
#pragma once

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/notes/notememory.h"
#include "console/notes/format/rtfmodel.h"
#include "console/notes/format/rtfview.h"

namespace ostrel {

// Decoding the pictures of one body takes at most this many units in all
// (about a byte of memory or a few nanoseconds of work each, as the
// pictures' headers claim them: console/notes/format/picturecost.h), so
// that the work, and what decoding holds for a moment, are bounded
// whatever the pictures; a picture is never shown larger than
// kLargestPicture either way, nor decoded when its frame is larger than
// any photo.
inline constexpr qint64 kPictureBudget = 64 << 20;
inline constexpr int kLargestPicture = 2048;

// What a document holds for each unit of the view it shows (console/notes/
// format/rtfview.h), in bytes: about 5 for plain text, 8 for paragraphs,
// 10 for runs of a new colour each, less for the rest; and the units a
// body is shown however little memory the notes have left.
inline constexpr std::size_t kBytesPerViewUnit = 12;
inline constexpr std::size_t kLeastViewUnits = 64 * 1024;

// What the pictures of one body may take: what is left of the work, and
// the memory of their images, from the console's note memory (without an
// account, the work alone bounds them). A picture that found no memory is
// a box at its own size, waiting, with the name its image will have.
struct PictureAllowance {
  qint64 workLeft = kPictureBudget;
  NoteMemoryAccount* memory = nullptr;
  std::vector<QTextImageFormat> waiting;
};

// The heap keeps what a large body or picture freed for its next
// requests: it goes back to the system when the event loop next turns,
// once the objects that held it are gone (once however many went).
void ReturnFreedMemorySoon();

// Replaces the document's content by the body, shown whole.
void FillDocument(QTextDocument& document, const RtfDocument& body);

// What a document shows of a body read from RTF.
struct BodyView {
  bool exact = true;       // the document is the body; it may be written back from it
  bool truncated = false;  // the end of the body is not shown
  bool leftOut = false;    // something before its end is not shown
  std::size_t units = 0;   // what is shown, in the view's units
};
// Replaces the document's content by what the view limits let it show of
// the body; a body not shown whole ends with a line that says so. The
// pictures start afresh from the allowance's whole work.
BodyView LoadRtfBody(QTextDocument& document, std::string_view rtf, const RtfViewLimits& limits = {},
                     PictureAllowance* pictures = nullptr);
// Decodes the pictures that waited for memory, as far as there is room
// now; whether any was shown (the caller repaints). The others wait on.
bool ShowWaitingPictures(QTextDocument& document, PictureAllowance& pictures);

// The body the document holds; with `end`, only its content before that
// position.
RtfDocument DocumentBody(const QTextDocument& document, int end = -1);
std::string SaveRtfBody(const QTextDocument& document);

// Puts the body in at the cursor (what is selected goes): its first
// paragraph's content joins the cursor's paragraph, the others follow as
// paragraphs of their own. Pasted RTF and inserted pictures go in this way.
void InsertBody(QTextCursor& cursor, const RtfDocument& body, PictureAllowance* pictures = nullptr);

// The picture or object the cursor's selection is, when it is exactly one.
std::optional<RtfInline> SelectedInline(const QTextCursor& cursor);
// Whether a format is one of the body's pictures or objects, and the image
// shown for it (null for the box of one that is not shown).
bool IsInlineFormat(const QTextFormat& format);
QImage InlineImage(const QTextDocument& document, const QTextFormat& format);
// What the box of one that is not shown says: its kind and size, or its class.
QString InlineLabel(const QTextFormat& format);

// A picture whole, as its bytes hold it; null for one the console cannot
// show or would not decode whole (what its header claims is over the
// bounds: see console/notes/format/picturecost.h).
QImage RtfPictureImage(const RtfPicture& picture);
// What the picture's decoder reads: a DIB with the file header of a BMP
// file, a PNG cut to its frame (console/notes/format/pngframe.h), the
// others as they are; none for a kind the console does not show.
std::optional<QByteArray> DecoderInput(const RtfPicture& picture);
bool IsDecodable(const RtfPicture& picture);
// An image as a picture made here: a 24-bit device-independent bitmap of
// its size, with its size in twips at 96 dots per inch.
RtfPicture DibPicture(const QImage& image);
// The picture's bytes as a file of its own format (a DIB with the file
// header of a BMP file); none for a kind the console does not show.
std::optional<QByteArray> PictureFile(const RtfPicture& picture);

// The layout of the paragraphs the cursor touches: bulleted or not, the
// left and first-line indents in twips (the first negative for a hanging
// line).
void SetParagraphLayout(QTextCursor& cursor, bool bullet, int leftTwips, int firstTwips);

}  // namespace ostrel
