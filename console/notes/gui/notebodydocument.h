// The note body between its model and a QTextDocument, built with
// QTextCursor calls only (never HTML: a note's text is the sender's and is
// never interpreted). Pictures and objects become images in the document
// and carry their RTF group with them, so that what was read is written back
// unchanged; a picture the console cannot show, or an object without one,
// is a placeholder naming its kind.
#pragma once

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <optional>
#include <string>
#include <string_view>

#include "console/notes/rtfmodel.h"

namespace ostrel {

// Replaces the document's content by the body.
void FillDocument(QTextDocument& document, const RtfDocument& body);
// The body the document holds.
RtfDocument DocumentBody(const QTextDocument& document);

// The same from and to RTF.
void LoadRtfBody(QTextDocument& document, std::string_view rtf);
std::string SaveRtfBody(const QTextDocument& document);

// Puts the body in at the cursor (what is selected goes): its first
// paragraph's content joins the cursor's paragraph, the others follow as
// paragraphs of their own. Pasted RTF and inserted pictures go in this way.
void InsertBody(QTextCursor& cursor, const RtfDocument& body);

// The picture or object the cursor's selection is, when it is exactly one.
std::optional<RtfInline> SelectedInline(const QTextCursor& cursor);

// A picture as the screen shows it; null for one the console cannot show.
QImage RtfPictureImage(const RtfPicture& picture);
// An image as a picture made here: a 24-bit device-independent bitmap of
// its size, with its size in twips at 96 dots per inch.
RtfPicture DibPicture(const QImage& image);

// The layout of the paragraphs the cursor touches: bulleted or not, the
// left and first-line indents in twips (the first negative for a hanging
// line).
void SetParagraphLayout(QTextCursor& cursor, bool bullet, int leftTwips, int firstTwips);

}  // namespace ostrel
