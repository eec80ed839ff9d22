// The note body between RTF, its model and a QTextDocument, built with
// QTextCursor calls only (never HTML: a note's text is the sender's and is
// never interpreted), in one edit so that the document is laid out once.
// Pictures and objects are inline objects of the document that carry their
// RTF group, so that what was read is written back unchanged. A picture is
// decoded at the size it is shown, within a budget for the whole body that
// its header's claims are paid from before it is decoded; one that cannot
// be shown, claims more than a photo or than the budget has left, or an
// object without a picture, is drawn as a box naming its kind and size,
// which costs no image at all. What a body from RTF shows is bounded by the
// view limits (console/notes/format/rtfview.h); a body shown in part, or with
// parts left out, ends with a line saying so.
#pragma once

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <optional>
#include <string>
#include <string_view>

#include "console/notes/format/rtfmodel.h"
#include "console/notes/format/rtfview.h"

namespace ostrel {

// Decoding the pictures of one body takes at most this many units in all
// (about a byte of memory or a few nanoseconds of work each, as the
// pictures' headers claim them: console/notes/format/picturecost.h), so that both
// the memory and the work are bounded; a picture is never shown larger
// than kLargestPicture either way, nor decoded when its frame is larger
// than any photo.
inline constexpr qint64 kPictureBudget = 64 << 20;
inline constexpr int kLargestPicture = 2048;

// Replaces the document's content by the body, shown whole.
void FillDocument(QTextDocument& document, const RtfDocument& body);

// What a document shows of a body read from RTF.
struct BodyView {
  bool exact = true;       // the document is the body; it may be written back from it
  bool truncated = false;  // the end of the body is not shown
  bool leftOut = false;    // something before its end is not shown
};
// Replaces the document's content by what the view limits let it show of
// the body; a body not shown whole ends with a line that says so.
BodyView LoadRtfBody(QTextDocument& document, std::string_view rtf, const RtfViewLimits& limits = {});

// The body the document holds; with `end`, only its content before that
// position.
RtfDocument DocumentBody(const QTextDocument& document, int end = -1);
std::string SaveRtfBody(const QTextDocument& document);

// Puts the body in at the cursor (what is selected goes): its first
// paragraph's content joins the cursor's paragraph, the others follow as
// paragraphs of their own. Pasted RTF and inserted pictures go in this way.
void InsertBody(QTextCursor& cursor, const RtfDocument& body);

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
