// What a window shows of a body, decided before anything is laid out: an
// ordinary body passes whole and exact; a costly one is cut at the budget on
// a character's boundary, broken into blocks, folded where a word is too
// long, with its faces, sizes and indents held in, and is never exact.
#include "console/notes/format/rtfview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/notes/format/rtftext.h"

namespace ostrel {
namespace {

// What the filter passes on, as text: runs as they come, "|" for a block
// broken within a paragraph, "¶" for a paragraph's end, "[]" for a picture.
struct Shown final : RtfViewTarget {
  bool Item(RtfInline&& item) override {
    if (const RtfText* run = std::get_if<RtfText>(&item)) {
      text += run->text;
      formats.push_back(run->format);
    } else {
      text += "[]";
    }
    return true;
  }
  bool EndParagraph(const RtfParagraph& layout) override {
    text += "\xC2\xB6";
    layouts.push_back(layout);
    return true;
  }
  void BreakBlock() override { text += "|"; }
  bool HasRoom() override { return ++checks < roomFor; }
  std::string text;
  int checks = 0, roomFor = 1 << 30;
  std::vector<RtfCharFormat> formats;
  std::vector<RtfParagraph> layouts;
};

TEST(RtfViewFilterTest, AnOrdinaryBodyPassesWholeAndExact) {
  Shown shown;
  RtfViewResult r = ReadRtfView("{\\rtf1 one {\\b two}\\par {\\pict\\wmetafile8 0100} three}", shown);
  EXPECT_TRUE(r.exact);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(shown.text, "one two\xC2\xB6[] three\xC2\xB6");
}

TEST(RtfViewFilterTest, TheBudgetCutsOnACharactersBoundaryAndEndsTheParagraph) {
  RtfViewLimits limits;
  limits.budget = kParagraphUnits + 2 * kRunUnits + kFormatUnits + 7;
  Shown shown;
  // "ab\par" then "é" (two bytes) five times: 2 + 4 bytes fit, not the third é.
  RtfViewResult r = ReadRtfView("{\\rtf1\\fs20 ab\\par \\'e9\\'e9\\'e9\\'e9\\'e9\\par more\\par}", shown, limits);
  EXPECT_TRUE(r.truncated);
  EXPECT_FALSE(r.exact);
  EXPECT_EQ(shown.text, "ab\xC2\xB6\xC3\xA9\xC3\xA9\xC2\xB6");
}

// Large type takes more lines for as much text, and a tab or a line break
// may take a line of its own: each costs more. The target is asked every
// so often whether it has room, and its no ends the view.
TEST(RtfViewFilterTest, WhatTakesMoreRoomCostsMoreAndTheTargetCanEndTheView) {
  RtfViewLimits limits;
  limits.budget = kRunUnits + kFormatUnits + 40;
  Shown large, breaks;
  EXPECT_TRUE(ReadRtfView("{\\rtf1\\fs40 " + std::string(20, 'a') + "}", large, limits).truncated);
  EXPECT_EQ(large.text, std::string(10, 'a') + "\xC2\xB6");
  EXPECT_TRUE(ReadRtfView("{\\rtf1\\fs20 " + std::string(30, 'b') + "\\tab\\line\\tab b}", breaks, limits).truncated);
  EXPECT_EQ(breaks.text, std::string(30, 'b') + "\t\n\xC2\xB6");

  limits = {};
  limits.checkEvery = 100;
  Shown full;
  full.roomFor = 3;
  RtfViewResult r = ReadRtfView("{\\rtf1 " + std::string(1000, 'c') + "}", full, limits);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(full.checks, 3);
  EXPECT_LE(full.text.size(), 300u);
}

TEST(RtfViewFilterTest, LongParagraphsAreBrokenAndLongWordsFolded) {
  RtfViewLimits limits;
  limits.blockChars = 10;
  limits.blockRuns = 3;
  limits.foldWordAt = 4;
  Shown chars, runs, word;
  EXPECT_FALSE(ReadRtfView("{\\rtf1 aa bb cc dd ee ff}", chars, limits).exact);
  EXPECT_EQ(chars.text, "aa bb cc d|d ee ff\xC2\xB6");
  EXPECT_FALSE(ReadRtfView("{\\rtf1 a{\\b b}c{\\b d}e}", runs, limits).exact);
  EXPECT_EQ(runs.text, "abc|de\xC2\xB6");
  EXPECT_FALSE(ReadRtfView("{\\rtf1 abcdefghi}", word, limits).exact);
  EXPECT_EQ(word.text, "abcd\xE2\x80\x8B" "efgh\xE2\x80\x8B" "i\xC2\xB6");
}

TEST(RtfViewFilterTest, FacesSizesAndIndentsAreHeldIn) {
  RtfViewLimits limits;
  limits.faces = 1;
  limits.sizes = 1;
  limits.maxHalfPoints = 40;
  limits.maxIndentTwips = 1000;
  Shown shown;
  RtfViewResult r = ReadRtfView(
      "{\\rtf1{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}{\\f2 Courier;}}"
      "\\li99999\\fi-99999\\f1\\fs30 a\\f2\\fs36 b\\fs400 c\\par}",
      shown, limits);
  EXPECT_FALSE(r.exact);
  ASSERT_EQ(shown.formats.size(), 3u);
  EXPECT_EQ(shown.formats[0].face, "Arial");
  EXPECT_EQ(shown.formats[0].halfPoints, 30);
  EXPECT_EQ(shown.formats[1].face, "Times New Roman");  // a second face is one too many
  EXPECT_EQ(shown.formats[1].halfPoints, 20);           // and so is a second size
  EXPECT_EQ(shown.formats[2].halfPoints, 20);           // 40 is the largest, and a size of its own
  EXPECT_EQ(shown.layouts.at(0).leftIndent, 1000);
  EXPECT_EQ(shown.layouts.at(0).firstIndent, -1000);
}

// A body of the text as RTF.
std::string RtfOf(const std::string& utf8) {
  std::string rtf = "{\\rtf1 ";
  bool afterWord = false;
  AppendRtfText(rtf, utf8, afterWord);
  return rtf + "}";
}

std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// However many marks a character carries, it is shown with its share and
// one U+FFFD, in every script; joiners, selectors and the view's own break
// places between the marks do not start a new share; a character that
// takes marks does.
TEST(RtfViewFilterTest, AShareOfMarksACharacter) {
  RtfViewLimits limits;
  limits.clusterMarks = 3;
  limits.foldWordAt = 4;
  const std::string acute = "\u0301", fatha = "\u064E", sheva = "\u05B0", virama = "\u094D", vs16 = "\uFE0F";
  const std::string zwj = "\u200D", fffd = "\uFFFD", zwsp = "\u200B";
  const struct {
    const char* what;
    std::string text, shown;
  } cases[] = {
      {"Latin", "a" + Times(8, acute) + "b", "a" + Times(3, acute) + fffd + "b"},
      {"Arabic", "\u0628" + Times(8, fatha), "\u0628" + Times(3, fatha) + fffd},
      {"Hebrew", "\u05D1" + Times(6, sheva + "\u0591"), "\u05D1" + sheva + "\u0591" + sheva + fffd},
      {"Devanagari signs", "\u0915" + Times(5, virama), "\u0915" + Times(3, virama) + fffd},
      {"variation selectors", "a" + Times(5, vs16), "a" + Times(3, vs16) + fffd},
      {"marks between joiners", "a" + Times(5, acute + zwj), "a" + Times(3, acute + zwj) + fffd + zwj + zwj},
      {"Devanagari conjuncts", Times(6, "\u0915" + virama), Times(6, "\u0915" + virama)},
      {"emoji joined", Times(6, "\U0001F469" + zwj) + "\U0001F469", Times(6, "\U0001F469" + zwj) + "\U0001F469"},
      {"marks each on its own", Times(4, "a" + acute + acute), Times(4, "a" + acute + acute)},
  };
  for (const auto& c : cases) {
    Shown shown;
    RtfViewResult r = ReadRtfView(RtfOf(c.text), shown, limits);
    std::string text = shown.text.substr(0, shown.text.size() - 2);  // the paragraph's end
    // The view's break places are not the text's.
    for (std::size_t at; (at = text.find(zwsp)) != std::string::npos;) text.erase(at, zwsp.size());
    EXPECT_EQ(text, c.shown) << c.what;
    const bool capped = c.shown.find(fffd) != std::string::npos;
    EXPECT_EQ(r.leftOut, capped) << c.what;
    if (capped) {
      EXPECT_FALSE(r.exact) << c.what;
    }
  }
}

// What the reader passes over is left out of the view, which says so.
TEST(RtfViewFilterTest, WhatTheReaderPassesOverIsLeftOutAndSaidToBe) {
  RtfLimits read;
  read.maxDepth = 4;
  read.maxPictureBytes = 64;
  const std::pair<const char*, std::string> bodies[] = {
      {"deep", "{\\rtf1 a{{{{{{b}}}}}}c}"},
      {"large picture", "{\\rtf1 a{\\pict\\pngblip " + std::string(200, 'f') + "}c}"},
  };
  for (const auto& [what, rtf] : bodies) {
    Shown shown;
    RtfViewResult r = ReadRtfView(rtf, shown, {}, read);
    EXPECT_EQ(shown.text, "ac\xC2\xB6") << what;
    EXPECT_TRUE(r.leftOut) << what;
    EXPECT_FALSE(r.truncated) << what;
    EXPECT_FALSE(r.exact) << what;
  }
}

}  // namespace
}  // namespace ostrel
