// The note body's RTF: the two fixed frames other programs send, what a
// rich-edit control writes, a stable round trip over the formats the
// console writes, groups kept byte for byte, and input that is not well
// formed or too large.
#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "console/notes/format/rtfreader.h"
#include "console/notes/format/rtfwriter.h"
#include "growth.h"
#include "rtffixtures.h"

namespace ostrel {
namespace {

using testing::kPictureAndObject;

// The paragraph's text, runs joined.
std::string TextOf(const RtfParagraph& p) {
  std::string text;
  for (const RtfInline& item : p.items)
    if (const RtfText* run = std::get_if<RtfText>(&item)) text += run->text;
  return text;
}

std::vector<std::string> Texts(const RtfDocument& doc) {
  std::vector<std::string> texts;
  for (const RtfParagraph& p : doc.paragraphs) texts.push_back(TextOf(p));
  return texts;
}

// The bold runs of the document, in order.
std::vector<std::string> BoldRuns(const RtfDocument& doc) {
  std::vector<std::string> bold;
  for (const RtfParagraph& p : doc.paragraphs)
    for (const RtfInline& item : p.items)
      if (const RtfText* run = std::get_if<RtfText>(&item); run && run->format.bold) bold.push_back(run->text);
  return bold;
}

// The note-posting library's frame around a caller's text, whose "\n" became
// "\par\n" and whose "\", "{" and "}" went in as they were.
std::string PostingFrame(const std::string& text) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fprq12\\fcharset0 Times New Roman;}}\n"
         "{\\colortbl ;\\red0\\green0\\blue0;}\n"
         "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 " + text + "\\par\n}";
}

TEST(RtfFixedFrames, ThePostingFrameReadsWithItsFormat) {
  RtfDocument doc = ReadRtf(PostingFrame("a\\par\nb"));
  EXPECT_EQ(Texts(doc), (std::vector<std::string>{"a", "b"}));
  const RtfText& run = std::get<RtfText>(doc.paragraphs[0].items[0]);
  EXPECT_EQ(run.format.face, "Times New Roman");
  EXPECT_EQ(run.format.halfPoints, 20);
  EXPECT_EQ(run.format.color, ColorRef{0});
  EXPECT_TRUE(BoldRuns(doc).empty());
}

TEST(RtfFixedFrames, TheAlertNoteReadsWithItsBoldValues) {
  const std::string alert =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\froman\\fprq13\\fcharset0 Times New Roman;}"
      "{\\f1\\fswiss\\fcharset0 Arial;}}{\\colortbl ;\\red0\\green0\\blue0;}\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 "
      "Hello,\\par\n"
      "This is to alert you that the number of installations has exceeded the alert limit for:\\par\n"
      "\\par\n"
      "Software: \\b Office 97\\b0\\par\n"
      "Number of Licences: \\b 3\\b0\\par\n"
      "Number of installations: \\b 5\\b0\\par\n"
      "Alert limit: \\b 2\\b0\\par\n"
      "\\par\n"
      "Regards,\\par\n"
      "AutoAlert\\par\n"
      "from OstrelServer\\par\n"
      "\\par\n"
      "PS: This is an automated note. \\b DO NOT REPLY\\b0\\par\n"
      "\\cf0\\f1\\par\n"
      "}";
  RtfDocument doc = ReadRtf(alert);
  ASSERT_EQ(doc.paragraphs.size(), 14u);
  EXPECT_EQ(TextOf(doc.paragraphs[3]), "Software: Office 97");
  EXPECT_EQ(TextOf(doc.paragraphs[12]), "PS: This is an automated note. DO NOT REPLY");
  EXPECT_EQ(BoldRuns(doc), (std::vector<std::string>{"Office 97", "3", "5", "2", "DO NOT REPLY"}));
  EXPECT_TRUE(doc.paragraphs[13].items.empty());
}

TEST(RtfFixedFrames, UnescapedCallerTextKeepsAllItsText) {
  // An unmatched "{" opens a group that never closes; a stray "}" closes
  // the document early.
  EXPECT_EQ(Texts(ReadRtf(PostingFrame("price { about 5\\par\nmore"))),
            (std::vector<std::string>{"price  about 5", "more"}));
  EXPECT_EQ(Texts(ReadRtf(PostingFrame("a } b\\par\nc }} d"))), (std::vector<std::string>{"a  b", "c  d"}));
}

TEST(RtfRichEdit, WhatTheControlWritesReadsWithBulletsEscapesAndDestinations) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n{\\colortbl ;\\red0\\green0\\blue255;}\r\n"
      "{\\*\\generator Riched20 5.50.99.2014;}\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20 Caf\\'e9\\tab 5\\u8364?\\line "
      "next \\{x\\}\\par\r\n"
      "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-200\\li200\\cf1\\b one\\par\r\n"
      "{\\pntext\\f1\\'B7\\tab}two\\par\r\n"
      "\\pard\\qr\\plain\\f0\\fs20 end\\par\r\n}\r\n";
  RtfDocument doc = ReadRtf(rtf);
  ASSERT_EQ(doc.paragraphs.size(), 4u);
  EXPECT_EQ(TextOf(doc.paragraphs[0]), "Caf\xC3\xA9\t5\xE2\x82\xAC\nnext {x}");
  EXPECT_EQ(std::get<RtfText>(doc.paragraphs[0].items[0]).format.face, "Arial");
  const RtfParagraph& one = doc.paragraphs[1];
  EXPECT_TRUE(one.bullet);
  EXPECT_EQ(one.leftIndent, 200);
  EXPECT_EQ(one.firstIndent, -200);
  EXPECT_EQ(TextOf(one), "one");
  const RtfCharFormat& f = std::get<RtfText>(one.items[0]).format;
  EXPECT_TRUE(f.bold);
  EXPECT_EQ(f.color, MakeColorRef(0, 0, 255));
  EXPECT_TRUE(doc.paragraphs[2].bullet);
  EXPECT_EQ(TextOf(doc.paragraphs[2]), "two");
  EXPECT_FALSE(doc.paragraphs[3].bullet);
  EXPECT_EQ(doc.paragraphs[3].align, RtfAlign::Right);
  EXPECT_FALSE(std::get<RtfText>(doc.paragraphs[3].items[0]).format.bold);
}

// The runs of a body, each as its text and format.
std::vector<std::pair<std::string, RtfCharFormat>> Runs(const RtfDocument& doc) {
  std::vector<std::pair<std::string, RtfCharFormat>> runs;
  for (const RtfParagraph& p : doc.paragraphs)
    for (const RtfInline& item : p.items)
      if (const RtfText* run = std::get_if<RtfText>(&item)) runs.push_back({run->text, run->format});
  return runs;
}

// Each character format's word sets it, "\plain" puts every one back to the
// default, and so do "\cf0" for the colour and a group's end for what the
// group set.
TEST(RtfReaderFormat, TheWordsSetTheFormatAndPlainPutsItBack) {
  // Without "\\fs" a body's text is in RTF's own 12 points.
  RtfCharFormat plain;
  plain.halfPoints = 24;
  RtfCharFormat red = plain, marked = plain, large = plain;
  red.color = MakeColorRef(255, 0, 0);
  marked.bold = marked.italic = marked.underline = true;
  large.face = "Arial";
  large.halfPoints = 40;
  RtfCharFormat everything = large;
  everything.color = red.color;
  everything.bold = everything.italic = everything.underline = true;
  const struct {
    const char* what;
    std::string body;
    std::vector<std::pair<std::string, RtfCharFormat>> runs;
  } cases[] = {
      {"a colour", "\\cf1 red", {{"red", red}}},
      {"plain puts the colour back", "{\\cf1 red \\plain after}", {{"red ", red}, {"after", plain}}},
      {"plain puts bold, italic and underline back",
       "\\b\\i\\ul all \\plain none",
       {{"all ", marked}, {"none", plain}}},
      {"plain puts face and size back", "\\f1\\fs40 big \\plain small", {{"big ", large}, {"small", plain}}},
      {"the automatic colour", "\\cf1 red \\cf0 auto", {{"red ", red}, {"auto", plain}}},
      {"a group's end", "{\\cf1\\b\\i\\ul\\f1\\fs40 in} out", {{"in", everything}, {" out", plain}}},
  };
  for (const auto& c : cases) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Times New Roman;}{\\f1\\fswiss Arial;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;}\\pard " +
        c.body + "\\par}";
    EXPECT_EQ(Runs(ReadRtf(rtf)), c.runs) << c.what;
  }
}

TEST(RtfRichEdit, PicturesAndObjectsComeBackByteIdentical) {
  RtfDocument doc = ReadRtf(kPictureAndObject);
  ASSERT_EQ(doc.paragraphs.size(), 2u);
  ASSERT_EQ(doc.paragraphs[0].items.size(), 2u);
  const RtfPicture& pic = std::get<RtfPicture>(doc.paragraphs[0].items[1]);
  EXPECT_EQ(pic.kind, RtfPictureKind::Metafile);
  EXPECT_EQ(pic.goalWidth, 1200);
  EXPECT_EQ(pic.data.size(), 36u);
  const RtfObject& obj = std::get<RtfObject>(doc.paragraphs[1].items.at(0));
  EXPECT_EQ(obj.className, "Package");
  ASSERT_TRUE(obj.picture);
  EXPECT_EQ(obj.picture->kind, RtfPictureKind::Dib);
  EXPECT_EQ(obj.picture->data.size(), 56u);
  EXPECT_TRUE(IsShownPicture(obj.picture->kind));
  EXPECT_EQ(WriteRtf(doc), kPictureAndObject);
}

RtfDocument OneRun(RtfCharFormat format, std::string text, RtfParagraph layout = {}) {
  layout.items.push_back(RtfText{std::move(format), std::move(text)});
  return RtfDocument{{std::move(layout)}};
}

TEST(RtfRoundTrip, WriteReadWriteIsStableOverTheFormats) {
  RtfCharFormat bold, italic, underline, red, arial, big;
  bold.bold = true;
  italic.italic = true;
  underline.underline = true;
  red.color = MakeColorRef(255, 0, 0);
  arial.face = "Arial";
  big.halfPoints = 48;
  RtfParagraph center, right, justify;
  center.align = RtfAlign::Center;
  right.align = RtfAlign::Right;
  justify.align = RtfAlign::Justify;
  auto bullet = [](int level) {
    RtfParagraph p;
    p.bullet = true;
    p.leftIndent = 400 * level + 200;
    p.firstIndent = -320;
    return p;
  };
  RtfDocument bullets;
  for (int level : {0, 1, 2, 1}) bullets.paragraphs.push_back(OneRun({}, "level " + std::to_string(level), bullet(level)).paragraphs[0]);
  bullets.paragraphs.push_back(OneRun({}, "after").paragraphs[0]);
  RtfDocument mixed = OneRun({}, "plain ");
  mixed.paragraphs[0].items.push_back(RtfText{bold, "bold"});
  mixed.paragraphs[0].items.push_back(RtfText{red, " red"});
  mixed.paragraphs.push_back(RtfParagraph{});
  mixed.paragraphs.push_back(OneRun(big, "big").paragraphs[0]);

  const std::pair<const char*, RtfDocument> cases[] = {
      {"bold", OneRun(bold, "bold")},
      {"italic", OneRun(italic, "italic")},
      {"underline", OneRun(underline, "underlined")},
      {"colour", OneRun(red, "red")},
      {"face", OneRun(arial, "Arial")},
      {"size", OneRun(big, "24 points")},
      {"centre", OneRun({}, "middle", center)},
      {"right", OneRun({}, "right", right)},
      {"justify", OneRun({}, "justified", justify)},
      {"bullets", bullets},
      {"Windows-1252", OneRun({}, "caf\xC3\xA9 5\xE2\x82\xAC")},
      {"beyond Windows-1252", OneRun({}, "\xCE\xA9 and \xF0\x9F\x98\x80")},
      {"escapes and breaks", OneRun({}, "a\\b {c}\td\ne")},
      {"mixed", mixed},
      {"empty", RtfDocument{}},
  };
  for (const auto& [what, doc] : cases) {
    const std::string first = WriteRtf(doc);
    RtfDocument read = ReadRtf(first);
    if (!doc.paragraphs.empty()) {
      EXPECT_EQ(read, doc) << what << "\n" << first;
    }
    EXPECT_EQ(WriteRtf(read), first) << what;
  }
}

TEST(RtfWriter, WritesTheRichEditVocabulary) {
  RtfCharFormat red;
  red.color = MakeColorRef(255, 0, 0);
  RtfCharFormat redBold = red;
  redBold.bold = true;
  RtfParagraph p;
  p.align = RtfAlign::Center;
  p.items = {RtfText{red, "Hello "}, RtfText{redBold, "world"}, RtfText{red, " \xC3\xA9\xE2\x82\xAC\xCE\xA9"}};
  RtfParagraph b;
  b.bullet = true;
  b.leftIndent = 200;
  b.firstIndent = -320;
  b.items = {RtfText{red, "item"}};
  EXPECT_EQ(WriteRtf(RtfDocument{{p, b}}),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}"
            "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
            "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
            "\\viewkind4\\uc1\\pard\\qc\\cf1\\f0\\fs20 Hello \\b world\\b0  \\'e9\\'80\\u937?\\par\r\n"
            "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-320\\li200 item\\par\r\n"
            "}\r\n");
}

// A character outside Windows-1252 is written as UTF-16 units in RTF's
// signed 16-bit form, as other writers' readers expect it; the reader takes
// the unsigned form too.
TEST(RtfWriter, CharactersPastWindows1252AreSignedUnits) {
  // U+03A9, U+A000, U+FFFD and U+1F600 (two units, D83D DE00).
  EXPECT_EQ(WriteRtf(OneRun({}, "\xCE\xA9\xEA\x80\x80\xEF\xBF\xBD\xF0\x9F\x98\x80")),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs20\\u937?\\u-24576?\\u-3?\\u-10179?\\u-8704?\\par\r\n"
            "}\r\n");
  EXPECT_EQ(Texts(ReadRtf("{\\rtf1 \\u40960?\\u-24576?\\u55357?\\u56832?}")),
            std::vector<std::string>{"\xEA\x80\x80\xEA\x80\x80\xF0\x9F\x98\x80"});
}

TEST(RtfLimitsTest, DeepOrLargeInputIsCutNotFollowed) {
  // Deeper than the limit: that group is left out, the text around it
  // stays, and the model says it is not the whole body.
  const std::string deep = "{\\rtf1 before " + testing::Nested(5000, "deep") + " after}";
  bool complete = true;
  EXPECT_EQ(Texts(ReadRtf(deep, {}, &complete)), (std::vector<std::string>{"before  after"}));
  EXPECT_FALSE(complete);

  RtfLimits small;
  small.maxPictureBytes = 64;
  small.maxTotalBytes = 1000;
  complete = true;
  RtfDocument pic = ReadRtf("{\\rtf1 a{\\pict\\pngblip " + std::string(200, 'f') + "}b}", small, &complete);
  EXPECT_EQ(Texts(pic), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(pic.paragraphs[0].items.size(), 1u);
  EXPECT_FALSE(complete);
  RtfDocument big = ReadRtf("{\\rtf1 " + std::string(5000, 'x') + "}", small);
  EXPECT_LE(TextOf(big.paragraphs.at(0)).size(), 1000u);
  // "\binN" beyond the end, a picture that never ends, and stray bytes.
  EXPECT_EQ(Texts(ReadRtf("{\\rtf1 x\\bin999999 abc}")), (std::vector<std::string>{"x"}));
  EXPECT_EQ(Texts(ReadRtf("{\\rtf1 x{\\pict\\pngblip 0102")), (std::vector<std::string>{"x"}));
  static const char kStray[] = "{\\rtf1 a\0b\\'zz\\u-4000?c\\ucx}";
  EXPECT_EQ(Texts(ReadRtf(std::string(kStray, sizeof kStray - 1))), (std::vector<std::string>{"abzz\xEF\x81\xA0" "c"}));
  EXPECT_TRUE(ReadRtf("").paragraphs.empty());
}

// The model's cap counts what the model costs: a body of one-character
// runs or of empty paragraphs stops where its model would pass the cap, not
// four bytes a character later.
TEST(RtfLimitsTest, TheCapCountsWhatTheModelCosts) {
  RtfLimits limits;
  limits.maxTotalBytes = 64 * 1024;
  std::string runs = "{\\rtf1 ", paragraphs = "{\\rtf1 ";
  for (int i = 0; i < 20000; ++i) runs += "\\b x\\b0 y", paragraphs += "\\par ";
  for (const std::string& body : {runs + "}", paragraphs + "}"}) {
    bool complete = true;
    RtfDocument doc = ReadRtf(body, limits, &complete);
    std::size_t cost = 0;
    for (const RtfParagraph& p : doc.paragraphs) cost += sizeof(RtfParagraph) + p.items.size() * sizeof(RtfInline);
    EXPECT_LE(cost, limits.maxTotalBytes + sizeof(RtfParagraph));
    EXPECT_FALSE(complete);
    EXPECT_FALSE(doc.paragraphs.empty());
  }
  bool complete = false;
  ReadRtf("{\\rtf1 a\\par b}", limits, &complete);
  EXPECT_TRUE(complete);
}

// A body that is not RTF (a caller's text posted as it is) is read as the
// rich-edit control reads text: line by line, in the control's own format,
// its bytes in Windows-1252, braces and backslashes as they stand.
TEST(RtfPlainText, ABodyThatIsNotRtfIsReadAsLines) {
  const std::string body = "Dear all,\r\nthe server is down at all.\r\nLine 000001\nLine 000002\r\r{\\b caf\xE9}\tx";
  EXPECT_FALSE(IsRtf(body));
  EXPECT_TRUE(IsRtf("{\\rtf1 x}"));
  RtfDocument doc = ReadRtf(body);
  EXPECT_EQ(Texts(doc), (std::vector<std::string>{"Dear all,", "the server is down at all.", "Line 000001",
                                                   "Line 000002", "", "{\\b caf\xC3\xA9}\tx"}));
  const RtfText& run = std::get<RtfText>(doc.paragraphs[0].items.at(0));
  EXPECT_EQ(run.format, RtfCharFormat{});  // Times New Roman, 10 points
  EXPECT_TRUE(ReadRtf("\r\n").paragraphs.size() == 1 && ReadRtf("\r\n").paragraphs[0].items.empty());
}

// Text holds tabs and line breaks and no other control characters; the
// separators of lines and paragraphs are what they say, and the characters
// that stand for objects or frames in a document stand for nothing.
TEST(RtfReaderText, SeparatorsAreWhatTheySayAndControlCharactersAreLeftOut) {
  RtfDocument doc = ReadRtf("{\\rtf1 a\\u8232?b\\u8233?c\\u65532?\\u64976?\\u13?\\'01\\'7f\\tab d}");
  EXPECT_EQ(Texts(doc), (std::vector<std::string>{"a\nb", "c\td"}));
}

// A text longer than a piece comes in pieces, which the model joins.
TEST(RtfReaderSink, LongTextComesInPiecesOfOneFormat) {
  struct Pieces : RtfSink {
    bool Item(RtfInline&& item) override {
      sizes.push_back(std::get<RtfText>(item).text.size());
      return true;
    }
    bool EndParagraph(const RtfParagraph&) override { return ++ends, true; }
    std::vector<std::size_t> sizes;
    int ends = 0;
  } pieces;
  const std::string body = "{\\rtf1 " + std::string(200 * 1024, 'w') + "}";
  ReadRtf(body, pieces);
  EXPECT_GT(pieces.sizes.size(), 1u);
  EXPECT_EQ(std::accumulate(pieces.sizes.begin(), pieces.sizes.end(), std::size_t{0}), 200u * 1024);
  EXPECT_EQ(pieces.ends, 1);
  RtfDocument doc = ReadRtf(body);
  ASSERT_EQ(doc.paragraphs.at(0).items.size(), 1u);
  EXPECT_EQ(TextOf(doc.paragraphs[0]).size(), 200u * 1024);
}

// Links are HYPERLINK fields: the field's result is the link's text.
TEST(RtfLinks, FieldsAsTheyAreWrittenReadAsLinks) {
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Times New Roman;}}{\\colortbl ;\\red0\\green0\\blue255;}"
      "\\pard\\f0\\fs20 see {\\field{\\*\\fldinst HYPERLINK \"http://example.org/a\"}{\\fldrslt the site}} now"
      " {\\field{\\*\\fldinst{HYPERLINK \"https://x.test/\" \\\\o \"tip\"}}{\\fldrslt{\\ul\\cf1 x.test}}}"
      " {\\field{\\*\\fldinst HYPERLINK \\\\l \"place\"}{\\fldrslt inside}}"
      " {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}\\par}";
  RtfDocument doc = ReadRtf(rtf);
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  std::vector<std::pair<std::string, std::string>> runs;
  for (const RtfInline& item : doc.paragraphs[0].items) {
    const RtfText& run = std::get<RtfText>(item);
    runs.emplace_back(run.text, run.format.link);
  }
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, std::string>>{{"see ", ""},
                                                                      {"the site", "http://example.org/a"},
                                                                      {" now ", ""},
                                                                      {"x.test", "https://x.test/"},
                                                                      {" inside 3", ""}}));
  EXPECT_TRUE(std::get<RtfText>(doc.paragraphs[0].items[3]).format.underline);
}

TEST(RtfLinks, ALinkIsWrittenAsAFieldAroundItsRuns) {
  RtfCharFormat link, boldLink;
  link.link = "http://example.org/a b\"c";
  boldLink = link;
  boldLink.bold = true;
  RtfParagraph p;
  p.items = {RtfText{{}, "go "}, RtfText{link, "here "}, RtfText{boldLink, "now"}, RtfText{{}, "!"}};
  const std::string rtf = WriteRtf(RtfDocument{{p}});
  EXPECT_EQ(rtf,
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs20 go {\\field{\\*\\fldinst HYPERLINK \"http://example.org/a b%22c\"}"
            "{\\fldrslt here \\b now}}!\\par\r\n}\r\n");
  // Read back: the same runs, the quote as the field keeps it.
  RtfDocument read = ReadRtf(rtf);
  link.link = boldLink.link = "http://example.org/a b%22c";
  p.items = {RtfText{{}, "go "}, RtfText{link, "here "}, RtfText{boldLink, "now"}, RtfText{{}, "!"}};
  EXPECT_EQ(read, (RtfDocument{{p}}));
  EXPECT_EQ(WriteRtf(read), rtf);
}

// A body of any size goes in behind new paragraphs without becoming a
// model or being read through any limit.
TEST(RtfPrepend, TheBodyFollowsTheNewParagraphsWhole) {
  RtfCharFormat arial, red;
  arial.face = "Arial";
  red.color = MakeColorRef(255, 0, 0);
  RtfParagraph reply;
  reply.items = {RtfText{arial, "my answer"}};
  RtfParagraph quote;
  quote.items = {RtfText{red, "---- Pc2 wrote ----"}};
  const RtfDocument front{{reply, quote}};
  std::string body = "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}{\\f1 Arial;}}{\\colortbl ;\\red0\\green0\\blue255;}"
                     "\\pard\\f0\\cf1 first";
  for (int i = 0; i < 3000; ++i) body += "\\par {\\f1 line}";
  body += " {\\pict\\wmetafile8\\picw9\\pich9 0100}\\par}";
  const std::string written = PrependToRtf(front, body);
  RtfDocument read = ReadRtf(written);
  RtfDocument whole = ReadRtf(body);
  ASSERT_EQ(read.paragraphs.size(), 2 + whole.paragraphs.size());
  EXPECT_EQ(read.paragraphs[0], reply);
  EXPECT_EQ(read.paragraphs[1], quote);
  EXPECT_TRUE(std::equal(whole.paragraphs.begin(), whole.paragraphs.end(), read.paragraphs.begin() + 2));
  EXPECT_EQ(PrependToRtf({}, WriteRtf(whole)), WriteRtf(whole));
}

// The front goes in as a group of its own in front of the body's content;
// its faces and colours join the body's tables under numbers the body does
// not use; every byte of the body stays where it was.
TEST(RtfPrepend, TheFrontJoinsTheBodysTablesAndLeavesItsBytes) {
  RtfCharFormat arial, red;
  arial.face = "Arial";
  red.color = MakeColorRef(255, 0, 0);
  RtfParagraph reply, quote;
  reply.items = {RtfText{arial, "my answer"}};
  quote.items = {RtfText{red, "---- Pc2 wrote ----"}};
  const RtfDocument front{{reply, quote}};
  EXPECT_EQ(PrependToRtf(front,
                         "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}{\\f1 Arial;}}{\\colortbl ;\\red0\\green0\\blue255;}"
                         "\\pard\\f0\\cf1 first\\par}"),
            "{\\rtf1\\ansi{\\fonttbl{\\f2\\fnil\\fcharset0 Times New Roman;}{\\f3\\fnil\\fcharset0 Arial;}"
            "{\\f0 Courier;}{\\f1 Arial;}}{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}"
            "{\\plain\\uc1\\pard\\f3\\fs20 my answer\\par\r\n\\cf2\\f2 ---- Pc2 wrote ----\\par\r\n}"
            "\\pard\\f0\\cf1 first\\par}");
  // Without tables the front brings its own; colour numbers the body names
  // without a table stay empty entries.
  EXPECT_EQ(PrependToRtf(front, "{\\rtf1 \\f1\\cf2 x}"),
            "{\\rtf1 {\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}{\\f2\\fnil\\fcharset0 Arial;}}"
            "{\\colortbl;;;\\red255\\green0\\blue0;}"
            "{\\plain\\uc1\\pard\\f2\\fs20 my answer\\par\r\n\\cf3\\f0 ---- Pc2 wrote ----\\par\r\n}"
            "\\f1\\cf2 x}");
  // A body that is not RTF follows as RTF of its lines.
  RtfDocument lines = ReadRtf(PrependToRtf(front, "line one\r\nline {two}"));
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"my answer", "---- Pc2 wrote ----", "line one", "line {two}"}));
}

// What a window leaves out of its view (groups nested deeper than it
// follows, pictures larger than it reads) is in front of nothing: the
// body behind the front is the body as it came, byte for byte.
TEST(RtfPrepend, WhatTheViewLeavesOutGoesOnWithTheBody) {
  const std::string body = "{\\rtf1 before " + testing::Nested(300, "deep") + " {\\pict\\pngblip " +
                           std::string(4096, 'a') + "} after\\par}";
  RtfParagraph line;
  line.items = {RtfText{{}, "---- Original Message ----"}};
  const std::string written = PrependToRtf(RtfDocument{{line}}, body);
  const std::size_t content = std::string_view("{\\rtf1 ").size();
  EXPECT_EQ(written.substr(0, content), body.substr(0, content));
  EXPECT_EQ(written.substr(written.size() - (body.size() - content)), body.substr(content));
  RtfLimits deep;
  deep.maxDepth = 1000;
  deep.maxPictureBytes = 1024;
  bool complete = true;
  RtfDocument read = ReadRtf(written, deep, &complete);
  EXPECT_EQ(Texts(read), (std::vector<std::string>{"---- Original Message ----", "before deep  after"}));
  EXPECT_FALSE(complete) << "the picture is larger than this reading takes";
}

// Shapes a sender can make cost more than their size: deeply nested groups
// inside an object, tens of thousands of fonts, and as many faces written
// back. Each is read or written in about linear time: eight times the shape
// takes about eight times as long, where a cost growing with the square
// would take sixty-four times.
std::string NestedObject(int n) {
  std::string rtf = "{\\rtf1 a{\\object\\objemb{\\*\\objclass Package}";
  for (int i = 0; i < n; ++i) rtf += "{\\result ";
  rtf += "x";
  rtf += std::string(n, '}');
  return rtf + "}b}";
}

std::string ManyFonts(int n) {
  std::string rtf = "{\\rtf1{\\fonttbl";
  for (int i = 0; i < n; ++i) rtf += "{\\f" + std::to_string(i) + " F" + std::to_string(i) + ";}";
  rtf += "}";
  for (int i = 0; i < n; ++i) rtf += "{\\f" + std::to_string(i) + " x}";
  return rtf + "}";
}

RtfDocument ManyFaces(int n) {
  RtfParagraph many;
  for (int i = 0; i < n; ++i) {
    RtfCharFormat format;
    format.face = "Face " + std::to_string(i);
    many.items.push_back(RtfText{format, "x"});
  }
  RtfDocument faces;
  faces.paragraphs.push_back(std::move(many));
  return faces;
}

TEST(RtfLimitsTest, HostileShapesTakeTimeInProportionToTheirSize) {
  constexpr int kCount = 60000;
  constexpr int kFactor = 8;
  const std::string nested[] = {NestedObject(kCount / kFactor), NestedObject(kCount)};
  const std::string fonts[] = {ManyFonts(kCount / kFactor), ManyFonts(kCount)};
  const RtfDocument faces[] = {ManyFaces(kCount / kFactor), ManyFaces(kCount)};
  const struct {
    const char* shape;
    std::function<void(int size)> work;  // 0 the small shape, 1 the large
  } cases[] = {
      {"nested groups in an object", [&](int size) { ReadRtf(nested[size]); }},
      {"fonts read", [&](int size) { ReadRtf(fonts[size]); }},
      {"faces written", [&](int size) { WriteRtf(faces[size]); }},
  };
  for (const auto& c : cases) {
    const testing::Growth growth = testing::MeasureGrowth([&](bool large) { c.work(large ? 1 : 0); });
    EXPECT_TRUE(testing::InProportion(growth, kFactor)) << c.shape << ": " << growth;
  }
}

}  // namespace
}  // namespace ostrel
