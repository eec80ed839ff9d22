// The note body: its menu's state, what paste takes (text, RTF, images;
// never HTML), pictures put in as bitmaps, links found in the text marked on
// the screen only, links made with the toolbar kept as fields, both opened
// with their own text, a body shown in part kept whole, paragraph layout,
// and Save Attachment for pictures and objects.
#include "console/notes/gui/noterichedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "console/notes/notecommands.h"
#include "console/notes/format/rtfreader.h"
#include "notes/attachmentfixtures.h"
#include "notes/format/rtffixtures.h"
#include "qtapp.h"

namespace ostrel {
namespace {

using namespace testing::attachment;

class NoteBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    body.resize(300, 200);
    body.show();
    body.SetDefaultFormat();
    body.m_linkOpener = {[this](const std::string& q) {
                           asked.push_back(q);
                           return false;
                         },
                         [this](const std::string& url) {
                           opened.push_back(url);
                           return true;
                         }};
    body.m_inform = [this](const QString& text) { told.push_back(text); };
  }
  void Select(int from, int to) {
    QTextCursor c = body.textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    body.setTextCursor(c);
  }
  QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    return image;
  }

  QApplication& app = testing::App();  // before the body: a widget needs it
  CNoteRichEdit body;
  std::vector<std::string> asked, opened;
  QStringList told;
};

TEST_F(NoteBodyTest, TheMenuSeesTheSelectionTheClipboardAndUndo) {
  QApplication::clipboard()->clear();
  EXPECT_EQ(body.MenuState().selection, NoteSelection::Empty);
  EXPECT_FALSE(body.MenuState().canUndo);
  body.insertPlainText("abc");
  EXPECT_TRUE(body.MenuState().canUndo);
  Select(0, 2);
  EXPECT_EQ(body.MenuState().selection, NoteSelection::Text);
  body.moveCursor(QTextCursor::End);
  ASSERT_TRUE(body.InsertPicture(Picture(4, 3)));
  Select(3, 4);
  EXPECT_EQ(body.MenuState().selection, NoteSelection::OneObject);
  Select(2, 4);
  EXPECT_EQ(body.MenuState().selection, NoteSelection::Text);

  EXPECT_FALSE(body.MenuState().canPaste);
  QApplication::clipboard()->setText("x");
  EXPECT_TRUE(body.MenuState().canPaste);
  body.setReadOnly(true);
  EXPECT_FALSE(body.MenuState().canPaste);
}

TEST_F(NoteBodyTest, MenuCommandsOtherThanEditingGoToTheWindow) {
  std::vector<unsigned> posted;
  body.m_postCommand = [&posted](unsigned id) { posted.push_back(id); };
  body.insertPlainText("abc");
  body.Command(ID_EDIT_SELECT_ALL);
  EXPECT_EQ(body.textCursor().selectedText(), "abc");
  body.Command(ID_NOTE_HIDE);
  body.Command(0);
  EXPECT_EQ(posted, std::vector<unsigned>{ID_NOTE_HIDE});
}

TEST_F(NoteBodyTest, PasteTakesTextRtfAndImagesButNeverHtml) {
  QMimeData html;
  html.setHtml("<b>bold</b>");
  EXPECT_FALSE(body.canInsertFromMimeData(&html));
  html.setText("<b>bold</b>");
  ASSERT_TRUE(body.canInsertFromMimeData(&html));
  body.insertFromMimeData(&html);
  EXPECT_EQ(body.toPlainText(), "<b>bold</b>");
  EXPECT_FALSE(std::get<RtfText>(ReadRtf(body.WriteBody().value()).paragraphs[0].items[0]).format.bold);

  body.clear();
  QMimeData rtf;
  rtf.setData("text/rtf", "{\\rtf1 plain {\\b strong}}");
  rtf.setText("plain strong");
  body.insertFromMimeData(&rtf);
  RtfDocument read = ReadRtf(body.WriteBody().value());
  ASSERT_EQ(read.paragraphs.size(), 1u);
  ASSERT_EQ(read.paragraphs[0].items.size(), 2u);
  EXPECT_TRUE(std::get<RtfText>(read.paragraphs[0].items[1]).format.bold);

  body.clear();
  QMimeData image;
  image.setImageData(Picture(4, 3));
  body.insertFromMimeData(&image);
  EXPECT_NE(body.WriteBody().value().find("{\\pict\\dibitmap0\\picw4\\pich3\\picwgoal60\\pichgoal45"), std::string::npos);
}

TEST_F(NoteBodyTest, NothingIsDroppedIntoANote) {
  EXPECT_FALSE(body.acceptDrops());
  EXPECT_FALSE(body.viewport()->acceptDrops());
}

TEST_F(NoteBodyTest, CopiedTextCarriesItsRtf) {
  body.ReadBody("{\\rtf1 {\\b strong} words}");
  Select(0, 6);
  body.copy();
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(copied->hasFormat("text/rtf"));
  EXPECT_FALSE(copied->hasHtml());
  EXPECT_TRUE(std::get<RtfText>(ReadRtf(copied->data("text/rtf").toStdString()).paragraphs[0].items[0]).format.bold);
}

TEST_F(NoteBodyTest, LinksAreMarkedOnTheScreenOnlyAndOpenWithTheirOwnText) {
  body.ReadBody("{\\rtf1 see WWW.Example.org/A now}");
  const std::string before = body.WriteBody().value();
  EXPECT_EQ(before.find("\\ul"), std::string::npos);
  EXPECT_EQ(before.find("\\cf"), std::string::npos);
  EXPECT_EQ(before.find("HYPERLINK"), std::string::npos);

  QTextCursor inside(body.document());
  inside.setPosition(8);
  QPoint at = body.cursorRect(inside).center();
  QTextCursor range;
  EXPECT_EQ(body.LinkAt(at, &range), QString("WWW.Example.org/A"));
  EXPECT_EQ(range.selectedText(), "WWW.Example.org/A");
  QTest::mouseDClick(body.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(opened, std::vector<std::string>{"http://WWW.Example.org/A"});
  EXPECT_EQ(body.textCursor().selectedText(), "WWW.Example.org/A");

  QTextCursor word(body.document());
  word.setPosition(1);
  EXPECT_FALSE(body.LinkAt(body.cursorRect(word).center()));
}

// A link made with the toolbar is a HYPERLINK field in the RTF, its text
// the field's result, and comes back as a link; it still opens only by the
// shared rules.
TEST_F(NoteBodyTest, ALinkMadeWithTheToolbarIsKeptAsAHyperlinkField) {
  body.ReadBody("{\\rtf1 see file:/etc/passwd now}");
  Select(4, 20);
  body.SetLink(true);
  EXPECT_TRUE(body.GetSelLink());
  const std::string written = body.WriteBody().value();
  EXPECT_NE(written.find("see {\\field{\\*\\fldinst HYPERLINK \"file:/etc/passwd\"}{\\fldrslt file:/etc/passwd}} now"),
            std::string::npos)
      << written;

  CNoteRichEdit again;
  again.ReadBody(written);
  EXPECT_EQ(again.WriteBody().value(), written);
  QTextCursor at(again.document());
  at.setPosition(10);
  again.setTextCursor(at);
  EXPECT_TRUE(again.GetSelLink());
  at.setPosition(2);
  again.setTextCursor(at);
  EXPECT_FALSE(again.GetSelLink());

  // Asked first, and not opened when the user says no.
  QTextCursor inside(body.document());
  inside.setPosition(8);
  QTest::mouseDClick(body.viewport(), Qt::LeftButton, {}, body.cursorRect(inside).center());
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(opened.empty());

  Select(4, 20);
  body.SetLink(false);
  EXPECT_EQ(body.WriteBody().value().find("HYPERLINK"), std::string::npos);
}

// A named link of a received note (a field whose text is not its target)
// opens its target by the shared rules: the web and mail without a
// question, anything else only after one that names the target.
TEST_F(NoteBodyTest, ANamedLinkOpensItsTarget) {
  struct Case {
    const char* target;
    bool asks;
  } cases[] = {{"https://example.org/target", false}, {"mailto:desk@example.org", false}, {"file:///etc/passwd", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    asked.clear();
    opened.clear();
    body.ReadBody(std::string("{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"") + c.target +
                  "\"}{\\fldrslt the {\\b report}}} now}");
    body.setReadOnly(true);
    QTextCursor inside(body.document());
    inside.setPosition(6);
    QTest::mouseDClick(body.viewport(), Qt::LeftButton, {}, body.cursorRect(inside).center());
    EXPECT_EQ(body.textCursor().selectedText(), "the report");
    if (c.asks) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_NE(asked[0].find(c.target), std::string::npos);
      EXPECT_TRUE(opened.empty());
    } else {
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(opened, std::vector<std::string>{c.target});
    }
  }
}

// A body beyond what a window shows at once: shown in part, ended by a line
// that says so, written back as it came, and not editable, so that no edit
// can be lost with the part not shown.
TEST_F(NoteBodyTest, ABodyShownInPartIsKeptAsItCameAndCannotBeEdited) {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 30000; ++i) rtf += "line " + std::to_string(i) + "\\par ";
  rtf += "}";
  body.ReadBody(rtf);
  ASSERT_FALSE(body.ShowsWholeBody());
  EXPECT_LT(body.document()->blockCount(), 30000);
  EXPECT_TRUE(body.document()->lastBlock().text().startsWith("The rest of this note is not shown here."));
  EXPECT_EQ(body.WriteBody().value(), rtf);

  const QString shown = body.toPlainText();
  body.moveCursor(QTextCursor::Start);
  QTest::keyClicks(&body, "typed");
  QTest::keyClick(&body, Qt::Key_Delete);
  QApplication::clipboard()->setText("pasted");
  body.Command(ID_EDIT_PASTE);
  body.selectAll();
  body.SetBold(true);
  body.Command(ID_EDIT_CUT);
  EXPECT_EQ(body.toPlainText(), shown);
  EXPECT_FALSE(body.document()->isModified());
  EXPECT_EQ(body.WriteBody().value(), rtf);
  EXPECT_FALSE(body.MenuState().canPaste);
}

// A reply or forward of such a body: the lines put in front of it are
// edited as usual and written in front of the whole body.
TEST_F(NoteBodyTest, WhatStandsInFrontOfAKeptBodyIsWrittenBeforeAllOfIt) {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 30000; ++i) rtf += "line " + std::to_string(i) + "\\par ";
  rtf += "}";
  body.ReadBody(rtf);
  QTextCursor front(body.document());
  front.insertText("\n---- Pc2 wrote ----\n");
  body.moveCursor(QTextCursor::Start);
  QTest::keyClicks(&body, "my answer");
  EXPECT_TRUE(body.document()->isModified());
  RtfDocument written = ReadRtf(body.WriteBody().value(), RtfLimits{});
  ASSERT_EQ(written.paragraphs.size(), 30002u);
  EXPECT_EQ(std::get<RtfText>(written.paragraphs[0].items.at(0)).text, "my answer");
  EXPECT_EQ(std::get<RtfText>(written.paragraphs[1].items.at(0)).text, "---- Pc2 wrote ----");
  EXPECT_EQ(std::get<RtfText>(written.paragraphs[30001].items.at(0)).text, "line 29999");
}

// A body whose parts are left out of the view (groups nested deeper than
// it follows) says so in the same words, and is kept as it came.
TEST_F(NoteBodyTest, ABodyWithPartsLeftOutSaysSoAndIsKeptWhole) {
  const std::string rtf = "{\\rtf1 before " + testing::Nested(300, "deep") + " after\\par}";
  body.ReadBody(rtf);
  EXPECT_FALSE(body.ShowsWholeBody());
  EXPECT_EQ(body.document()->firstBlock().text(), "before  after");
  EXPECT_EQ(body.document()->lastBlock().text(), "Part of this note is not shown here. The whole note (1 KB) is kept.");
  EXPECT_EQ(body.WriteBody().value(), rtf);
}

// A body that is not RTF is shown with its lines, as the rich-edit control
// shows text, and written back as RTF of the same lines.
TEST_F(NoteBodyTest, APlainTextBodyIsShownWithItsLines) {
  body.ReadBody("Dear all,\r\nthe server is down at all.\r\nLine 000001\nLine 000002");
  EXPECT_TRUE(body.ShowsWholeBody());
  ASSERT_EQ(body.document()->blockCount(), 4);
  EXPECT_EQ(body.document()->findBlockByNumber(1).text(), "the server is down at all.");
  EXPECT_EQ(body.document()->findBlockByNumber(2).text(), "Line 000001");
  RtfDocument written = ReadRtf(body.WriteBody().value());
  ASSERT_EQ(written.paragraphs.size(), 4u);
  EXPECT_EQ(std::get<RtfText>(written.paragraphs[3].items.at(0)).text, "Line 000002");
}

// The body is measured at a narrow width while it goes in; afterwards the
// editor lays it out as wide as its viewport, scroll bar and all.
TEST_F(NoteBodyTest, ABodyReadIsLaidOutAtTheViewportsWidth) {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 200; ++i) rtf += "line " + std::to_string(i) + "\\par ";
  body.ReadBody(rtf + "}");
  QCoreApplication::processEvents();
  ASSERT_TRUE(body.verticalScrollBar()->isVisible());
  EXPECT_EQ(body.document()->textWidth(), body.viewport()->width());
  EXPECT_EQ(body.horizontalScrollBar()->maximum(), 0);
}

TEST_F(NoteBodyTest, BulletsAndIndentsInTwips) {
  body.insertPlainText("item");
  body.Indent(false);
  RtfParagraph p = ReadRtf(body.WriteBody().value()).paragraphs.at(0);
  EXPECT_FALSE(p.bullet);
  EXPECT_EQ(p.leftIndent, 400);
  body.SetBullet(true);
  p = ReadRtf(body.WriteBody().value()).paragraphs.at(0);
  EXPECT_TRUE(p.bullet);
  EXPECT_EQ(p.leftIndent, 400 + 200 + 320);
  EXPECT_EQ(p.firstIndent, -320);
  EXPECT_TRUE(body.GetSelParaFormat().bullet);
  body.Outdent(true);
  body.SetBullet(false);
  p = ReadRtf(body.WriteBody().value()).paragraphs.at(0);
  EXPECT_FALSE(p.bullet);
  EXPECT_EQ(p.leftIndent, 0);
  EXPECT_TRUE(body.SetAlign(3));
  EXPECT_EQ(body.GetSelParaFormat().alignment, 3);
  EXPECT_FALSE(body.SetAlign(4));
}

TEST_F(NoteBodyTest, SaveAttachmentWritesAPictureAsPngOrBmp) {
  QTemporaryDir dir;
  ASSERT_TRUE(body.InsertPicture(Picture(5, 4)));
  Select(0, 1);
  ASSERT_TRUE(body.SaveAttachment(dir.filePath("smiley.png")));
  QImage png(dir.filePath("smiley.png"), "PNG");
  EXPECT_EQ(png.size(), QSize(5, 4));
  EXPECT_EQ(png.pixelColor(2, 2), QColor(10, 200, 30));
  ASSERT_TRUE(body.SaveAttachment(dir.filePath("smiley.BMP")));
  QFile bmp(dir.filePath("smiley.BMP"));
  ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
  EXPECT_EQ(bmp.read(2), "BM");
}

// A picture beyond what the body decodes is still saved: its own bytes
// when the name asks for its own format.
TEST_F(NoteBodyTest, SaveAttachmentWritesAPictureNotShownWithItsOwnBytes) {
  QImage big(3000, 3000, QImage::Format_RGB32);
  big.fill(QColor(10, 20, 30));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  big.save(&buffer, "PNG");
  std::string group = "{\\pict\\pngblip\\picw3000\\pich3000 " + png.toHex().toStdString() + "}";
  body.ReadBody("{\\rtf1 " + group + group + group + group + "}");
  Select(3, 4);
  ASSERT_EQ(body.MenuState().selection, NoteSelection::OneObject);
  QTemporaryDir dir;
  ASSERT_TRUE(body.SaveAttachment(dir.filePath("last.png")));
  QFile saved(dir.filePath("last.png"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), png);
}

TEST_F(NoteBodyTest, SaveAttachmentWritesAPackagedFilesOwnBytes) {
  QTemporaryDir dir;
  body.ReadBody("{\\rtf1 " + ObjectGroup(Ole1("Package", kPackage)) + "}");
  Select(0, 1);
  ASSERT_EQ(body.MenuState().selection, NoteSelection::OneObject);
  ASSERT_TRUE(body.SaveAttachment(dir.filePath("notes.txt")));
  QFile saved(dir.filePath("notes.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "hello");
  EXPECT_FALSE(QFile::exists("Attach0"));
}

TEST_F(NoteBodyTest, AFailedSaveAttachmentSaysSo) {
  ASSERT_TRUE(body.InsertPicture(Picture(5, 4)));
  Select(0, 1);
  body.m_askSaveName = [] { return QString("/nonexistent-folder/smiley.png"); };
  body.Command(ID_NOTE_SAVE_ATTACHMENT);
  EXPECT_EQ(told, QStringList{"Unable to save attachment."});
  told.clear();
  body.m_askSaveName = [] { return QString(); };  // cancelled
  body.Command(ID_NOTE_SAVE_ATTACHMENT);
  EXPECT_TRUE(told.isEmpty());
  // An object that holds no file.
  QTemporaryDir dir;
  body.ReadBody("{\\rtf1 " + ObjectGroup(Hex("01 05 00 00 02 00 00 00")) + "}");
  Select(0, 1);
  EXPECT_FALSE(body.SaveAttachment(dir.filePath("x")));
}

}  // namespace
}  // namespace ostrel
