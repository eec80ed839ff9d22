// The note body: its menu's state, what paste takes (text, RTF, images;
// never HTML), pictures put in as bitmaps, links marked on the screen only
// and opened with their own text, paragraph layout, and Save Attachment
// for pictures and objects.
#include "console/notes/gui/noterichedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "console/notes/notecommands.h"
#include "console/notes/rtfreader.h"
#include "notes/attachmentfixtures.h"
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
  EXPECT_FALSE(std::get<RtfText>(ReadRtf(body.WriteBody()).paragraphs[0].items[0]).format.bold);

  body.clear();
  QMimeData rtf;
  rtf.setData("text/rtf", "{\\rtf1 plain {\\b strong}}");
  rtf.setText("plain strong");
  body.insertFromMimeData(&rtf);
  RtfDocument read = ReadRtf(body.WriteBody());
  ASSERT_EQ(read.paragraphs.size(), 1u);
  ASSERT_EQ(read.paragraphs[0].items.size(), 2u);
  EXPECT_TRUE(std::get<RtfText>(read.paragraphs[0].items[1]).format.bold);

  body.clear();
  QMimeData image;
  image.setImageData(Picture(4, 3));
  body.insertFromMimeData(&image);
  EXPECT_NE(body.WriteBody().find("{\\pict\\dibitmap0\\picw4\\pich3\\picwgoal60\\pichgoal45"), std::string::npos);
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
  const std::string before = body.WriteBody();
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

TEST_F(NoteBodyTest, ALinkMadeWithTheToolbarIsNotWrittenIntoTheRtf) {
  body.ReadBody("{\\rtf1 file:/etc/passwd}");
  const std::string before = body.WriteBody();
  Select(0, 15);
  body.SetLink(true);
  EXPECT_TRUE(body.GetSelLink());
  EXPECT_EQ(body.WriteBody(), before);
  // Asked first, and not opened when the user says no.
  QTextCursor inside(body.document());
  inside.setPosition(3);
  QTest::mouseDClick(body.viewport(), Qt::LeftButton, {}, body.cursorRect(inside).center());
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(opened.empty());
}

TEST_F(NoteBodyTest, BulletsAndIndentsInTwips) {
  body.insertPlainText("item");
  body.Indent(false);
  RtfParagraph p = ReadRtf(body.WriteBody()).paragraphs.at(0);
  EXPECT_FALSE(p.bullet);
  EXPECT_EQ(p.leftIndent, 400);
  body.SetBullet(true);
  p = ReadRtf(body.WriteBody()).paragraphs.at(0);
  EXPECT_TRUE(p.bullet);
  EXPECT_EQ(p.leftIndent, 400 + 200 + 320);
  EXPECT_EQ(p.firstIndent, -320);
  EXPECT_TRUE(body.GetSelParaFormat().bullet);
  body.Outdent(true);
  body.SetBullet(false);
  p = ReadRtf(body.WriteBody()).paragraphs.at(0);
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
