// The note body through a QTextDocument: what is read from RTF is written
// back the same, formats survive the trip, and pictures are shown or stand
// as placeholders.
#include "console/notes/gui/notebodydocument.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include "console/notes/rtfreader.h"
#include "console/notes/rtfwriter.h"
#include "notes/rtffixtures.h"
#include "qtapp.h"

namespace ostrel {
namespace {

using testing::kPictureAndObject;

QImage ImageAt(const QTextDocument& doc, int blockNumber, int nth) {
  QTextBlock block = doc.findBlockByNumber(blockNumber);
  int seen = 0;
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    QTextCharFormat f = it.fragment().charFormat();
    if (!f.isImageFormat()) continue;
    if (seen++ == nth) return doc.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name())).value<QImage>();
  }
  return {};
}

TEST(NoteBodyDocument, PicturesAndObjectsSurviveTheDocumentByteForByte) {
  testing::App();
  QTextDocument doc;
  LoadRtfBody(doc, kPictureAndObject);
  EXPECT_EQ(doc.toPlainText().left(16), "See the drawing:");
  // The metafile cannot be shown: a placeholder. The object shows its DIB.
  QImage metafile = ImageAt(doc, 0, 0);
  ASSERT_FALSE(metafile.isNull());
  EXPECT_GE(metafile.width(), 48);
  QImage dib = ImageAt(doc, 1, 0);
  ASSERT_FALSE(dib.isNull());
  EXPECT_EQ(dib.size(), QSize(2, 2));
  EXPECT_EQ(dib.pixelColor(0, 1), QColor(255, 0, 0)) << "the bottom row comes first in a DIB";
  EXPECT_EQ(SaveRtfBody(doc), kPictureAndObject);
}

TEST(NoteBodyDocument, FormatsAndLayoutSurviveTheDocument) {
  testing::App();
  RtfCharFormat bold, colour, face;
  bold.bold = true;
  bold.italic = true;
  bold.underline = true;
  colour.color = MakeColorRef(0, 128, 255);
  colour.halfPoints = 36;
  face.face = "Arial";
  RtfParagraph centre;
  centre.align = RtfAlign::Center;
  centre.items = {RtfText{{}, "plain "}, RtfText{bold, "strong"}, RtfText{colour, " c\xC3\xA9\tx\ny"}};
  RtfParagraph indented;
  indented.align = RtfAlign::Right;
  indented.leftIndent = 720;
  indented.firstIndent = -100;
  indented.items = {RtfText{face, "\xCE\xA9 \xF0\x9F\x98\x80"}};
  RtfDocument body{{centre, indented}};
  for (int level : {0, 1, 1, 0}) {
    RtfParagraph b;
    b.bullet = true;
    b.leftIndent = 400 * level + 200;
    b.firstIndent = -320;
    RtfText item;
    item.text = "item " + std::to_string(level);
    b.items.emplace_back(std::move(item));
    body.paragraphs.push_back(b);
  }
  QTextDocument doc;
  FillDocument(doc, body);
  EXPECT_EQ(DocumentBody(doc), body);
  EXPECT_EQ(doc.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  ASSERT_NE(doc.findBlockByNumber(2).textList(), nullptr);
  EXPECT_EQ(doc.findBlockByNumber(3).textList()->format().indent(), 2);
  EXPECT_EQ(WriteRtf(ReadRtf(SaveRtfBody(doc))), WriteRtf(body));
}

TEST(NoteBodyDocument, APictureMadeHereIsWrittenAsADib) {
  testing::App();
  RtfPicture pic;
  pic.kind = RtfPictureKind::Dib;
  pic.width = pic.height = 2;
  pic.goalWidth = pic.goalHeight = 30;
  pic.data = std::get<RtfObject>(ReadRtf(kPictureAndObject).paragraphs.at(1).items.at(0)).picture->data;
  RtfParagraph p;
  p.items = {pic};
  QTextDocument doc;
  FillDocument(doc, RtfDocument{{p}});
  EXPECT_EQ(ImageAt(doc, 0, 0).size(), QSize(2, 2));
  std::string rtf = SaveRtfBody(doc);
  EXPECT_NE(rtf.find("{\\pict\\dibitmap0\\picw2\\pich2\\picwgoal30\\pichgoal30\r\n2800000002"), std::string::npos) << rtf;
  RtfDocument again = ReadRtf(rtf);
  const RtfPicture& read = std::get<RtfPicture>(again.paragraphs.at(0).items.at(0));
  EXPECT_EQ(read.data, pic.data);
}

}  // namespace
}  // namespace ostrel
