// A note's body through its window and the note store: a link made with
// the toolbar survives Save, Hide and Show and goes out with the note; a
// received note too large to show whole keeps its body byte for byte through
// Hide and Show, and a reply to it carries all of it.
#include <QTest>
#include <QTextBlock>

#include "console/notes/gui/notebodydocument.h"
#include "console/notes/gui/noterichedit.h"
#include "console/notes/gui/notetoolbar.h"
#include "console/notes/gui/notewnd.h"
#include "console/notes/notecommands.h"
#include "console/notes/format/rtfreader.h"
#include "notes/format/rtffixtures.h"
#include "notewindowfixture.h"
#include "testkit/picturebombs.h"

namespace ostrel {
namespace {

using testing::NoteWindowTest;

bool Contains(const Bytes& bytes, const std::string& text) {
  return AsString(bytes).find(text) != std::string::npos;
}

void Select(CNoteRichEdit* body, int from, int to) {
  QTextCursor c = body->textCursor();
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  body->setTextCursor(c);
}

TEST_F(NoteWindowTest, ALinkSurvivesSaveHideShowAndSending) {
  CNoteWnd* note = New();
  Run(note, ID_NOTE_SHOW_TOOLS);
  note->Body()->setPlainText("see www.example.org now");
  Select(note->Body(), 4, 19);
  note->Command(ID_TOOL_LINK);
  EXPECT_TRUE(note->Toolbar()->Pressed(ID_TOOL_LINK));
  ASSERT_TRUE(store->SaveNote(note));
  const std::uint16_t id = note->Note().Id;
  Run(note, ID_NOTE_HIDE);
  const std::string field = "{\\field{\\*\\fldinst HYPERLINK \"www.example.org\"}{\\fldrslt www.example.org}}";
  EXPECT_TRUE(Contains(*file.Read(NoteStreamName('D', id)), field));

  ASSERT_TRUE(store->OpenNote(id, false));
  auto* shown = static_cast<CNoteWnd*>(store->OpenNotes().back());
  Select(shown->Body(), 10, 10);
  EXPECT_TRUE(shown->Body()->GetSelLink());
  Select(shown->Body(), 1, 1);
  EXPECT_FALSE(shown->Body()->GetSelLink());

  sendTo = SendToChoice{"pc2", "", false};
  Run(shown, ID_NOTE_SEND_TO);
  ASSERT_EQ(sender->messages.size(), 1u);
  EXPECT_TRUE(Contains(sender->messages[0], field));
}

TEST_F(NoteWindowTest, ABodyTooLargeToShowWholeSurvivesHideShowAndAReply) {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 30000; ++i) rtf += "line " + std::to_string(i) + "\\par ";
  rtf += "}";
  CNoteWnd* received = Received("pc3", "pc1", "", rtf);
  ASSERT_FALSE(received->Body()->ShowsWholeBody());
  const std::uint16_t id = received->Note().Id;

  Run(received, ID_NOTE_REPLY);
  auto* reply = static_cast<CNoteWnd*>(store->OpenNotes().back());
  QTest::keyClicks(reply->Body(), "my answer");
  Run(received, ID_NOTE_HIDE);
  EXPECT_EQ(AsString(*file.Read(NoteStreamName('D', id))), rtf);

  ASSERT_TRUE(store->SaveNote(reply));
  RtfDocument sent = ReadRtf(AsString(*file.Read(NoteStreamName('D', reply->Note().Id))));
  ASSERT_EQ(sent.paragraphs.size(), 30002u);
  EXPECT_EQ(std::get<RtfText>(sent.paragraphs[0].items.at(0)).text, "my answer");
  EXPECT_EQ(std::get<RtfText>(sent.paragraphs[1].items.at(0)).text, "---- Pc3 wrote ----");
  EXPECT_EQ(std::get<RtfText>(sent.paragraphs[30001].items.at(0)).text, "line 29999");

  ASSERT_TRUE(store->OpenNote(id, false));
  auto* again = static_cast<CNoteWnd*>(store->OpenNotes().back());
  EXPECT_FALSE(again->Body()->ShowsWholeBody());
  ASSERT_TRUE(store->SaveAll());
  EXPECT_EQ(AsString(*file.Read(NoteStreamName('D', id))), rtf);
}

// A forward carries every byte of the body it quotes: the groups nested
// deeper than the window shows, and a picture over the bounds it decodes,
// behind the forward's own lines.
TEST_F(NoteWindowTest, AForwardCarriesWhatTheWindowDidNotShow) {
  // Text in groups 200 deep, then a JPEG whose frame claims 44,000 x 44,000 pixels.
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0 see " + testing::Nested(200, "deep") +
                          " {\\pict\\jpegblip\\picw1\\pich1 ffd8ffc2000b08abe0abe0010111"
                          "00ffda00080101000000000000ffd9}\\par}";
  CNoteWnd* received = Received("pc3", "pc1", "", rtf);
  ASSERT_FALSE(received->Body()->ShowsWholeBody());
  EXPECT_TRUE(received->Body()->document()->lastBlock().text().startsWith("Part of this note is not shown here."));

  Run(received, ID_NOTE_FORWARD);
  auto* forward = static_cast<CNoteWnd*>(store->OpenNotes().back());
  QTest::keyClicks(forward->Body(), "see below");
  ASSERT_TRUE(store->SaveNote(forward));
  const std::string sent = AsString(*file.Read(NoteStreamName('D', forward->Note().Id)));
  const std::string content = rtf.substr(rtf.find("\\pard"));
  ASSERT_GT(sent.size(), content.size());
  EXPECT_EQ(sent.substr(sent.size() - content.size()), content);
  RtfLimits deep;
  deep.maxDepth = 1000;
  RtfDocument read = ReadRtf(sent, deep);
  ASSERT_EQ(read.paragraphs.size(), 3u);
  EXPECT_EQ(std::get<RtfText>(read.paragraphs[0].items.at(0)).text, "see below");
  EXPECT_EQ(std::get<RtfText>(read.paragraphs[1].items.at(0)).text, "---- Original Message ----");
  EXPECT_EQ(std::get<RtfText>(read.paragraphs[2].items.at(0)).text, "see deep ");
  EXPECT_TRUE(std::holds_alternative<RtfPicture>(read.paragraphs[2].items.at(1)));
}

// What the windows' documents hold of decoded pictures, and how many of
// their pictures wait for memory.
struct Pictures {
  qint64 bytes = 0;
  std::size_t waiting = 0;
};
Pictures PicturesOf(const std::vector<INoteWindow*>& windows) {
  Pictures p;
  for (INoteWindow* w : windows) {
    CNoteRichEdit* body = static_cast<CNoteWnd*>(w)->Body();
    p.waiting += body->WaitingPictures();
    for (QTextBlock block = body->document()->begin(); block.isValid(); block = block.next())
      for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        p.bytes += InlineImage(*body->document(), it.fragment().charFormat()).sizeInBytes();
  }
  return p;
}

// Notes of two 512 x 512 pictures each, 2 MiB decoded, in a console whose
// notes may hold 5 MiB together.
class NoteMemoryTest : public NoteWindowTest {
 protected:
  std::uint64_t MemoryBudget() const override { return 5 << 20; }
  static std::string TwoPictures() {
    const testkit::PictureBytes png = testkit::FramePng(512);
    const QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    const std::string group =
        "{\\pict\\pngblip\\picw512\\pich512\\picwgoal7680\\pichgoal7680 " + bytes.toHex().toStdString() + "}";
    return "{\\rtf1 two pictures " + group + group + "\\par}";
  }
};

// However many notes are open, what they hold stays within the console's
// one budget: the first notes show their pictures, the later ones show
// boxes, and get their pictures as the others close.
TEST_F(NoteMemoryTest, ManyOpenNotesHoldNoMoreThanTheConsolesBudget) {
  const std::string body = TwoPictures();
  std::vector<CNoteWnd*> notes;
  for (int i = 0; i < 3; ++i) notes.push_back(Received("pc3", "pc1", "", body));
  const Pictures three = PicturesOf(store->OpenNotes());
  for (int i = 3; i < 12; ++i) notes.push_back(Received("pc3", "pc1", "", body));
  Flush();
  const Pictures twelve = PicturesOf(store->OpenNotes());
  EXPECT_EQ(twelve.bytes, 4 << 20);
  EXPECT_EQ(twelve.bytes, three.bytes);
  EXPECT_EQ(twelve.waiting, 20u);
  EXPECT_LE(memory->Used(), memory->Budget());
  EXPECT_EQ(notes[1]->Body()->WaitingPictures(), 0u);
  EXPECT_EQ(notes[2]->Body()->WaitingPictures(), 2u);

  Run(notes[0], ID_NOTE_HIDE);
  Flush();
  EXPECT_EQ(notes[2]->Body()->WaitingPictures(), 0u);
  EXPECT_EQ(notes[3]->Body()->WaitingPictures(), 2u);
  EXPECT_EQ(PicturesOf(store->OpenNotes()).bytes, 4 << 20);
  for (int i = 1; i < 11; ++i) Run(notes[i], ID_NOTE_HIDE);
  Flush();
  EXPECT_EQ(PicturesOf(store->OpenNotes()).waiting, 0u);
  EXPECT_EQ(notes[11]->Body()->WaitingPictures(), 0u);
}

// A 30,000-line body, more than a window shows.
std::string LongBody(const std::string& last = "29999") {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 29999; ++i) rtf += "line " + std::to_string(i) + "\\par ";
  return rtf + "line " + last + "\\par }";
}

std::vector<std::string> Paragraphs(const Bytes& rtf) {
  std::vector<std::string> out;
  for (const RtfParagraph& p : ReadRtf(AsString(rtf), RtfLimits{}).paragraphs)
    out.push_back(p.items.empty() ? std::string() : std::get<RtfText>(p.items.at(0)).text);
  return out;
}

// A window keeps none of a body it shows in part: what it writes is read
// from the store when it writes it. A reply reads the note it quotes, and
// keeps what it quotes only when that note goes first; a note whose lines
// in front are saved twice holds each line once; a body gone from the
// store is not saved as if empty.
TEST_F(NoteWindowTest, ABodyShownInPartIsReadFromTheStoreWhenItIsWritten) {
  CNoteWnd* received = Received("pc3", "pc1", "", LongBody());
  ASSERT_FALSE(received->Body()->ShowsWholeBody());
  const std::uint16_t id = received->Note().Id;
  Run(received, ID_NOTE_REPLY);
  auto* reply = static_cast<CNoteWnd*>(store->OpenNotes().back());
  QTest::keyClicks(reply->Body(), "my answer");
  const std::string changed = LongBody("read again");
  file.Write(NoteStreamName('D', id), AsBytes(changed));
  ASSERT_TRUE(store->SaveNote(reply));
  std::vector<std::string> saved = Paragraphs(*file.Read(NoteStreamName('D', reply->Note().Id)));
  ASSERT_EQ(saved.size(), 30002u);
  EXPECT_EQ(saved[0], "my answer");
  EXPECT_EQ(saved.back(), "line read again");

  // The quoted note is destroyed: the reply keeps it, and its own lines
  // stay its own to edit.
  const std::uint64_t held = reply->Body()->MemoryHeld();
  Run(received, ID_NOTE_DESTROY);
  EXPECT_FALSE(file.Read(NoteStreamName('D', id)));
  EXPECT_EQ(reply->Body()->MemoryHeld(), held + changed.size());
  reply->Body()->moveCursor(QTextCursor::Start);
  QTest::keyClicks(reply->Body(), "and more ");
  ASSERT_TRUE(store->SaveNote(reply));
  saved = Paragraphs(*file.Read(NoteStreamName('D', reply->Note().Id)));
  ASSERT_EQ(saved.size(), 30002u);
  EXPECT_EQ(saved[0], "and more my answer");
  EXPECT_EQ(saved[1], "---- Pc3 wrote ----");
  EXPECT_EQ(saved.back(), "line read again");

  // A note of this console's own, with lines put in front of it, saved twice.
  NoteRecord own;
  own.Id = 40;
  file.Write(NoteStreamName('C', 40), *WriteNoteRecord(own));
  file.Write(NoteStreamName('D', 40), AsBytes(LongBody()));
  ASSERT_TRUE(store->OpenNote(40, false));
  auto* mine = static_cast<CNoteWnd*>(store->OpenNotes().back());
  ASSERT_FALSE(mine->Body()->ShowsWholeBody());
  for (const char* line : {"first\n", "second\n"}) {
    QTextCursor(mine->Body()->document()).insertText(line);
    ASSERT_TRUE(store->SaveNote(mine)) << line;
  }
  saved = Paragraphs(*file.Read(NoteStreamName('D', 40)));
  ASSERT_EQ(saved.size(), 30002u);
  EXPECT_EQ(saved[0], "second");
  EXPECT_EQ(saved[1], "first");
  EXPECT_EQ(saved[2], "line 0");

  // Its body gone from the store: the note is not saved, and stays so.
  file.Remove(NoteStreamName('D', 40));
  QTextCursor(mine->Body()->document()).insertText("third\n");
  EXPECT_FALSE(store->SaveNote(mine));
  EXPECT_FALSE(file.Read(NoteStreamName('D', 40)));
  EXPECT_TRUE(mine->IsModified());
}

}  // namespace
}  // namespace ostrel
