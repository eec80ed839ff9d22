// The note body through a QTextDocument: what is read from RTF is written
// back the same, formats survive the trip, pictures are shown or stand as
// boxes that name them, the document is built in one edit, and what a body
// costs to show is bounded whatever its shape.
#include "console/notes/gui/notebodydocument.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <functional>
#include <set>

#include "console/notes/format/rtfreader.h"
#include "console/notes/format/rtftext.h"
#include "golden.h"
#include "console/notes/format/rtfwriter.h"
#include "growth.h"
#include "notes/format/rtffixtures.h"
#include "qtapp.h"
#include "testkit/picturebombs.h"

namespace ostrel {
namespace {

using testing::kPictureAndObject;

// The format of the nth picture or object of a block.
QTextImageFormat InlineAt(const QTextDocument& doc, int blockNumber, int nth) {
  QTextBlock block = doc.findBlockByNumber(blockNumber);
  int seen = 0;
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    QTextCharFormat f = it.fragment().charFormat();
    if (IsInlineFormat(f) && seen++ == nth) return f.toImageFormat();
  }
  return {};
}

QImage ImageAt(const QTextDocument& doc, int blockNumber, int nth) {
  return InlineImage(doc, InlineAt(doc, blockNumber, nth));
}

int InlineCount(const QTextBlock& block) {
  int count = 0;
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
    if (IsInlineFormat(it.fragment().charFormat())) count += it.fragment().length();
  return count;
}

TEST(NoteBodyDocument, PicturesAndObjectsSurviveTheDocumentByteForByte) {
  testing::App();
  QTextDocument doc;
  LoadRtfBody(doc, kPictureAndObject);
  EXPECT_EQ(doc.toPlainText().left(16), "See the drawing:");
  // The metafile cannot be shown: a box naming it, at its goal size. The
  // object shows its DIB.
  QTextImageFormat metafile = InlineAt(doc, 0, 0);
  EXPECT_TRUE(ImageAt(doc, 0, 0).isNull());
  EXPECT_EQ(QSizeF(metafile.width(), metafile.height()), QSizeF(80, 48));
  EXPECT_EQ(InlineLabel(metafile), "Metafile, 80 x 48");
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

// The document is built in one edit: it is laid out once, not once for
// every run and paragraph put in; a longer body takes no more changes (but
// for the measures of its height, every so many units).
TEST(NoteBodyDocument, ABodyIsPutInInOneEdit) {
  testing::App();
  auto changesFor = [](int paragraphs) {
    std::string rtf = "{\\rtf1 ";
    for (int i = 0; i < paragraphs; ++i) rtf += "\\b bold\\b0  plain {\\pict\\wmetafile8\\picw9\\pich9 0100}\\par ";
    QTextDocument doc;
    int changes = 0;
    QObject::connect(&doc, &QTextDocument::contentsChange, [&changes](int, int, int) { ++changes; });
    RtfViewLimits unmeasured;
    unmeasured.checkEvery = std::size_t{1} << 40;
    EXPECT_TRUE(LoadRtfBody(doc, rtf + "}", unmeasured).exact);
    EXPECT_EQ(doc.blockCount(), paragraphs);
    return changes;
  };
  EXPECT_EQ(changesFor(300), changesFor(1));
}

// The longest run of characters in the text with no place to break a line.
int LongestUnbroken(const QString& text) {
  int longest = 0, run = 0;
  for (QChar c : text) {
    run = c.isSpace() || c == QChar(0x200B) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// Bodies shaped to cost more than their size are shown within the view's
// bounds: their cost stops at the budget, no block holds more characters or
// runs than its share, long words can wrap, faces, sizes and indents stay
// within theirs; and none of them is taken for the body as it is.
TEST(NoteBodyDocument, EveryCostlyShapeIsShownWithinTheBounds) {
  testing::App();
  RtfViewLimits limits;
  limits.budget = 20000;
  limits.blockChars = 1000;
  limits.blockRuns = 64;
  limits.faces = 4;
  limits.sizes = 4;
  auto repeat = [](int n, const std::function<std::string(int)>& part) {
    std::string rtf = "{\\rtf1 ";
    for (int i = 0; i < n; ++i) rtf += part(i);
    return rtf + "}";
  };
  const std::pair<const char*, std::string> bodies[] = {
      {"paragraphs", repeat(5000, [](int) { return "a\\par "; })},
      {"runs", repeat(5000, [](int) { return "\\b x\\b0 y"; })},
      {"words", repeat(20000, [](int) { return "w "; })},
      {"one long word", "{\\rtf1 " + std::string(50000, 'w') + "}"},
      {"small pictures", repeat(2000, [](int) { return "{\\pict\\wmetafile8\\picw9\\pich9 0100}"; })},
      {"fonts", "{\\rtf1{\\fonttbl" + repeat(40, [](int i) { return "{\\f" + std::to_string(i) + " F" + std::to_string(i) + ";}"; }) +
                    "}" + repeat(400, [](int i) { return "\\f" + std::to_string(i % 40) + " x"; }) + "}"},
      {"sizes", repeat(400, [](int i) { return "\\fs" + std::to_string(2 + i * 9) + " x"; })},
      {"colours", "{\\rtf1{\\colortbl;" + repeat(3000, [](int i) { return "\\red" + std::to_string(i % 256) + "\\green" + std::to_string(i / 256) + ";"; }) +
                      "}" + repeat(3000, [](int i) { return "\\cf" + std::to_string(i + 1) + " x"; }) + "}"},
      {"indents", repeat(50, [](int) { return "\\li1000000\\fi-1000000 x\\par "; })},
  };
  for (const auto& [what, rtf] : bodies) {
    QTextDocument doc;
    BodyView view = LoadRtfBody(doc, rtf, limits);
    EXPECT_FALSE(view.exact) << what;
    EXPECT_LE(static_cast<std::size_t>(doc.characterCount()), limits.budget) << what;
    EXPECT_LE(static_cast<std::size_t>(doc.blockCount()), limits.budget / kParagraphUnits + 2) << what;
    std::set<QString> faces;
    std::set<double> sizes;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      // Its characters, the places to break put in, and its end.
      EXPECT_LE(static_cast<std::size_t>(block.length()), limits.blockChars + limits.blockChars / limits.foldWordAt + 1)
          << what;
      EXPECT_LE(LongestUnbroken(block.text()), static_cast<int>(limits.foldWordAt)) << what;
      EXPECT_LE(block.blockFormat().leftMargin(), limits.maxIndentTwips / 15.0) << what;
      int fragments = 0;
      for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it, ++fragments) {
        faces.insert(it.fragment().charFormat().fontFamilies().toStringList().value(0));
        sizes.insert(it.fragment().charFormat().fontPointSize());
      }
      EXPECT_LE(static_cast<std::size_t>(fragments), limits.blockRuns) << what;
    }
    EXPECT_LE(faces.size(), limits.faces + 2) << what;  // the default face and the closing line's
    EXPECT_LE(sizes.size(), limits.sizes + 1) << what;
    EXPECT_LE(*sizes.rbegin(), limits.maxHalfPoints / 2.0) << what;
  }
  QTextDocument ordinary;
  EXPECT_TRUE(LoadRtfBody(ordinary, "{\\rtf1 an {\\b ordinary} note\\par with two lines}", limits).exact);
}

// QTextDocument's layout stops making progress once a document is about
// 2^23 pixels tall: a body is measured as it goes in and cut well short of
// that, whatever the view's budget would allow.
TEST(NoteBodyDocument, ABodyIsCutWellShortOfTheHeightTheLayoutCannotBear) {
  testing::App();
  std::string rtf = "{\\rtf1\\fs288 ";
  for (int i = 0; i < 40000; ++i) rtf += "\\line ";
  RtfViewLimits limits;
  limits.budget = std::size_t{1} << 40;
  QTextDocument doc;
  EXPECT_TRUE(LoadRtfBody(doc, rtf + "}", limits).truncated);
  EXPECT_LT(doc.documentLayout()->documentSize().height(), 1 << 23);
  EXPECT_TRUE(doc.lastBlock().text().startsWith("The rest of this note is not shown here."));
}

// Adding to a list costs more the longer it is: a long bulleted body is
// shown as several lists, which look as one, and written back as it was.
TEST(NoteBodyDocument, ALongBulletedBodyIsShownAsListsOfBoundedLength) {
  testing::App();
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 300; ++i) rtf += "{\\pntext\\'B7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'B7}}\\fi-320\\li520 x\\par ";
  rtf += "}";
  QTextDocument doc;
  EXPECT_TRUE(LoadRtfBody(doc, rtf).exact);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    ASSERT_NE(block.textList(), nullptr);
    EXPECT_LE(block.textList()->count(), 64);
  }
  EXPECT_EQ(DocumentBody(doc), ReadRtf(rtf));
}

QByteArray Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 100, 50));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

std::string PngGroup(const QByteArray& png, int width, int height, int goalTwipsW, int goalTwipsH) {
  return "{\\pict\\pngblip\\picw" + std::to_string(width) + "\\pich" + std::to_string(height) + "\\picwgoal" +
         std::to_string(goalTwipsW) + "\\pichgoal" + std::to_string(goalTwipsH) + " " + png.toHex().toStdString() + "}";
}

// Pictures are decoded at the size they are shown, and the pictures of one
// body within a budget; those beyond it are boxes that name them, and no
// box costs an image.
TEST(NoteBodyDocument, PicturesAreDecodedAtTheirShownSizeWithinABudget) {
  testing::App();
  QTextDocument small;
  LoadRtfBody(small, "{\\rtf1 " + PngGroup(Png(1600, 1200), 1600, 1200, 2400, 1800) + "}");
  EXPECT_EQ(ImageAt(small, 0, 0).size(), QSize(160, 120));

  const std::string big = PngGroup(Png(3000, 3000), 3000, 3000, 45000, 45000);
  QTextDocument many;
  LoadRtfBody(many, "{\\rtf1 " + big + big + big + big + "}");
  qint64 decoded = 0;
  QStringList boxes;
  for (int i = 0; i < 4; ++i) {
    QImage image = ImageAt(many, 0, i);
    decoded += image.sizeInBytes();
    if (image.isNull()) boxes << InlineLabel(InlineAt(many, 0, i));
    else EXPECT_EQ(image.size(), QSize(kLargestPicture, kLargestPicture));
  }
  EXPECT_GT(decoded, 0);
  EXPECT_LE(decoded, kPictureBudget);
  ASSERT_FALSE(boxes.isEmpty());
  EXPECT_EQ(boxes.first(), "PNG picture, 3000 x 3000");

  QTextDocument tiny;
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 500; ++i) rtf += "{\\pict\\wmetafile8\\picw9\\pich9 0100}";
  LoadRtfBody(tiny, rtf + "}");
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(ImageAt(tiny, 0, i).isNull()) << i;

  // A picture costs the view's budget the room it takes and the bytes of
  // its group the document keeps, not only its place: a body of pictures
  // shown large, or of large groups, shows what the budget pays for.
  RtfViewLimits view;
  view.budget = 20000;
  const std::string shownLarge = "{\\pict\\wmetafile8\\picw2000\\pich2000 0100}";  // 4095 units
  const std::string largeGroup = "{\\pict\\wmetafile8\\picw9\\pich9 " + std::string(32768, '0') + "}";  // 2112
  for (const std::string& one : {shownLarge, largeGroup}) {
    std::string many = "{\\rtf1 ";
    for (int i = 0; i < 100; ++i) many += one;
    QTextDocument doc;
    EXPECT_TRUE(LoadRtfBody(doc, many + "}", view).truncated);
    const int shown = InlineCount(doc.firstBlock());
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, 10);
  }
}

// What loading the second body costs beside the first, of the same size
// or claiming as much: a body whose cost grows with what it claims or
// inflates to is far past the room of 4.
testing::Growth LoadingGrowth(const std::string (&bodies)[2]) {
  return testing::MeasureGrowth(
      [&](bool large) {
        QTextDocument doc;
        LoadRtfBody(doc, bodies[large]);
      },
      1, 4);
}

// A JPEG of a few dozen bytes, progressive and grey, whose frame claims
// `side` (two bytes of hex) pixels each way.
std::string ClaimingJpeg(const std::string& side) {
  const std::string ones = "01 01 01 01 01 01 01 01  01 01 01 01 01 01 01 01  01 01 01 01 01 01 01 01 "
                           "01 01 01 01 01 01 01 01 ";
  const Bytes jpeg = Hex("FF D8"
                         "FF DB 00 43 00" + ones + ones +                   // quantisation table 0, all ones
                         "FF C2 00 0B 08" + side + side + "01 01 11 00"  // progressive frame, one component
                         "FF C4 00 14 00 01 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"  // DC table 0: one code
                         "FF DA 00 08 01 01 00 00 00 00  00 00 00 00"    // the DC scan, almost no data
                         "FF D9");
  QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
  return "{\\pict\\jpegblip\\picw1\\pich1 " + bytes.toHex().toStdString() + "}";
}

// What a picture costs is judged from its header before any of it is
// decoded: one claiming a frame larger than any photo is the box that
// names it, and costs no more to show than one claiming a small frame,
// however small it is shown.
TEST(NoteBodyDocument, APictureClaimingAHugeFrameIsJudgedByItsHeader) {
  testing::App();
  const std::string bodies[2] = {"{\\rtf1 " + ClaimingJpeg("05 DC") + "}", "{\\rtf1 " + ClaimingJpeg("2E E0") + "}"};
  const testing::Growth growth = LoadingGrowth(bodies);
  ASSERT_TRUE(growth.inProportion()) << growth;

  QTextDocument doc;
  EXPECT_TRUE(LoadRtfBody(doc, "{\\rtf1 " + ClaimingJpeg("AB E0") + "}").exact);
  EXPECT_TRUE(ImageAt(doc, 0, 0).isNull());
  EXPECT_EQ(InlineLabel(InlineAt(doc, 0, 0)), "JPEG picture, 44000 x 44000");
}

// Pictures whose cost is not in their header (testkit/picturebombs.h), as
// bodies of one picture shown at its own size, each made as long as `size`
// with bytes the decoders pass over: a private chunk before a PNG's end, a
// comment after a JPEG's start. Bodies of equal size cost the same to read.
std::string PictureBody(const char* kind, testkit::PictureBytes bytes, int side, std::size_t size = 0) {
  if (bytes.size() + 12 <= size && kind == std::string("pngblip")) {
    testkit::PictureBytes chunk = testkit::PngChunk("prVt", testkit::PictureBytes(size - bytes.size() - 12, 'p'));
    bytes.insert(bytes.end() - 12, chunk.begin(), chunk.end());
  }
  while (bytes.size() + 4 <= size && kind == std::string("jpegblip")) {
    // The segment's length counts its own two bytes and its data.
    const std::size_t length = std::min<std::size_t>(size - bytes.size() - 2, 65535);
    testkit::PictureBytes comment{0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length)};
    comment.resize(2 + length, 'c');
    bytes.insert(bytes.begin() + 2, comment.begin(), comment.end());
  }
  const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return "{\\rtf1 {\\pict\\" + std::string(kind) + "\\picw" + std::to_string(side) + "\\pich" +
         std::to_string(side) + "\\picwgoal" + std::to_string(side * 15) + "\\pichgoal" + std::to_string(side * 15) +
         " " + data.toHex().toStdString() + "}}";
}

// A PNG's compressed text chunks and the image data past its frame cost
// nothing: the picture is shown, none of its text is kept, and what it
// costs does not grow with what they inflate to.
TEST(NoteBodyDocument, APngsTextAndImageDataPastItsFrameCostNothing) {
  testing::App();
  // Text chunks just short of what the PNG library keeps of one.
  const testkit::PictureBytes textBomb = testkit::TextBombPng(16, 7'900'000);
  const testkit::PictureBytes tailBomb = testkit::TailBombPng(256 << 20);
  const struct {
    const char* what;
    std::string bodies[2];
  } cases[] = {
      {"16 text chunks of 7.9 MB each",
       {PictureBody("pngblip", testkit::TextBombPng(16, 16), 16, textBomb.size()),
        PictureBody("pngblip", textBomb, 16)}},
      {"256 MiB of zeros past the frame",
       {PictureBody("pngblip", testkit::TailBombPng(0), 16, tailBomb.size()), PictureBody("pngblip", tailBomb, 16)}},
  };
  for (const auto& c : cases) {
    QTextDocument doc;
    LoadRtfBody(doc, c.bodies[1]);
    const QImage image = ImageAt(doc, 0, 0);
    ASSERT_EQ(image.size(), QSize(16, 16)) << c.what;
    EXPECT_EQ(image.pixel(3, 5), qRgb(200, 21, 50)) << c.what;
    EXPECT_TRUE(image.textKeys().isEmpty()) << c.what;
    const testing::Growth growth = LoadingGrowth(c.bodies);
    EXPECT_TRUE(growth.inProportion()) << c.what << ": " << growth;
  }
}

// A progressive JPEG pays for every scan, a refinement of a few bits as
// much as any: one of thousands of scans over a 648 x 648 frame is the box
// that names it, and costs no more than one of eight, which is shown.
TEST(NoteBodyDocument, AJpegOfManyRefinementScansPaysForEveryPass) {
  testing::App();
  const testkit::PictureBytes many = testkit::RefinementJpeg(648, 9500);
  const std::string bodies[2] = {PictureBody("jpegblip", testkit::RefinementJpeg(648, 8), 648, many.size()),
                                 PictureBody("jpegblip", many, 648)};
  QTextDocument few, all;
  LoadRtfBody(few, bodies[0]);
  EXPECT_EQ(ImageAt(few, 0, 0).size(), QSize(648, 648));
  LoadRtfBody(all, bodies[1]);
  EXPECT_TRUE(ImageAt(all, 0, 0).isNull());
  EXPECT_EQ(InlineLabel(InlineAt(all, 0, 0)), "JPEG picture, 648 x 648");
  const testing::Growth growth = LoadingGrowth(bodies);
  EXPECT_TRUE(growth.inProportion()) << growth;
}

// A body of the text as RTF.
std::string RtfOf(const std::string& utf8) {
  std::string rtf = "{\\rtf1 ";
  bool afterWord = false;
  AppendRtfText(rtf, utf8, afterWord);
  return rtf + "}";
}

// Laid out as a note shows it.
void Show(const std::string& rtf) {
  QTextDocument doc;
  LoadRtfBody(doc, rtf);
  doc.setTextWidth(200);
  doc.documentLayout()->documentSize();
}

// Laying out a character costs the more the more combining marks it
// carries: a body of characters carrying thousands of marks each takes no
// longer to show than one of as many marks, sixteen to a character (twice
// as long is room for noise; it took nearly four times as long, and more
// the longer the body).
TEST(NoteBodyDocument, LongSequencesOfMarksCostNoMoreThanShortOnes) {
  testing::App();
  auto marked = [](int characters, int marks) {
    std::string text;
    for (int c = 0; c < characters; ++c) {
      text += "a";
      for (int i = 0; i < marks; ++i) text += "\u0301";
    }
    return RtfOf(text);
  };
  const std::string bodies[2] = {marked(4000, 16), marked(4, 16000)};
  const testing::Growth growth = testing::MeasureGrowth([&](bool large) { Show(bodies[large]); }, 1, 2.0);
  EXPECT_TRUE(growth.inProportion()) << growth;
}

}  // namespace
}  // namespace ostrel
