// The note body between its model and a QTextDocument, built with
// QTextCursor calls only (never HTML: a note's text is the sender's and is
// never interpreted). Pictures and objects become images in the document
// and carry their RTF group with them, so that what was read is written back
// unchanged; a picture the console cannot show, or an object without one,
// is a placeholder naming its kind.
#pragma once

#include <QTextDocument>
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

}  // namespace ostrel
