// A note's body through its window and the note store: a link made with
// the toolbar survives Save, Hide and Show and goes out with the note; a
// received note too large to show whole keeps its body byte for byte through
// Hide and Show, and a reply to it carries all of it.
#include <QTest>
#include <QTextBlock>

#include "console/notes/gui/noterichedit.h"
#include "console/notes/gui/notetoolbar.h"
#include "console/notes/gui/notewnd.h"
#include "console/notes/notecommands.h"
#include "console/notes/format/rtfreader.h"
#include "notes/format/rtffixtures.h"
#include "notewindowfixture.h"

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

}  // namespace
}  // namespace ostrel
