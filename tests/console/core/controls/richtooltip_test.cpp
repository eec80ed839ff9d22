// The rich tooltip's plain logic: tools and hit testing, when tips show and
// hide, the width search, the position rule and the frame's geometry.
#include "console/core/controls/richtooltip.h"

#include <gtest/gtest.h>

#include <map>

namespace ostrel {
namespace {

// Records what the logic asks of the window; timers fire when the test says.
struct FakeHost : ToolTipHost {
  std::map<int, int> timers;  // running timers and their periods
  std::vector<int> shows;
  int hides = 0;
  bool canShow = true;
  void StartTimer(int timer, int ms) override { timers[timer] = ms; }
  void KillTimer(int timer) override { timers.erase(timer); }
  bool ShowTip(int tool) override {
    if (canShow) shows.push_back(tool);
    return canShow;
  }
  void HideTip() override { ++hides; }
};

const int kWindowA = 0, kWindowB = 0;
ToolWindow A() { return &kWindowA; }
ToolWindow B() { return &kWindowB; }

class ToolTipTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    logic.AddTool(A(), Rect::At(0, 0, 100, 100), 1, {});
    logic.AddTool(A(), Rect::At(200, 0, 100, 100), 2, {});
    logic.Activate(true);
  }
  // The cursor rests on a tool until the rest delay runs out.
  void Rest(int tool) {
    logic.MouseMove(tool);
    if (host.timers.count(kTimerShow)) logic.OnTimer(kTimerShow, tool);
  }
  FakeHost host;
  ToolTipLogic logic{host};
};

TEST(ToolTipTools, RegistrationHitTestingAndRemoval) {
  FakeHost host;
  ToolTipLogic logic(host);
  logic.AddTool(A(), Rect::At(0, 0, 50, 50), 1, {{ToolTipItem::Text, "first", 0}});
  logic.AddTool(A(), Rect::At(0, 0, 80, 80), 1, {{ToolTipItem::Text, "second", 0}});
  logic.AddTool(B(), Rect::At(0, 0, 80, 80), 1, {});
  auto all = [](ToolWindow) { return true; };
  EXPECT_EQ(logic.ToolAt({10, 10}, all), 0);  // the first registration wins
  EXPECT_EQ(logic.ToolAt({60, 60}, all), 1);
  EXPECT_EQ(logic.ToolAt({90, 90}, all), -1);
  EXPECT_EQ(logic.ToolAt({60, 60}, [](ToolWindow w) { return w == B(); }), 2);  // hidden windows don't count

  logic.DelTool(A(), 1);  // removes the later one
  ASSERT_EQ(logic.Tools().size(), 2u);
  EXPECT_EQ(logic.Tools()[0].m_items[0].text, "first");
  EXPECT_EQ(logic.Tools()[1].m_pWnd, B());
  logic.SetToolRect(A(), 1, Rect::At(300, 300, 10, 10));
  EXPECT_EQ(logic.Tools()[0].m_rect, Rect::At(300, 300, 10, 10));

  ToolTipTool content;
  content.AddFaceName(std::string(40, 'x'));
  content.AddFontSize(9);
  EXPECT_EQ(content.m_items[0].text.size(), kToolTipFaceNameMax);
  EXPECT_EQ(content.m_items[1].value, 9);
}

TEST_F(ToolTipTiming, ShowsAfterTheRestDelayAndNeverPopsWithStyleBit) {
  logic.m_dwStyle = kTipStandardStyle;
  logic.MouseMove(0);
  EXPECT_EQ(host.timers[kTimerShow], 500);
  EXPECT_TRUE(host.shows.empty());
  logic.OnTimer(kTimerShow, 0);
  EXPECT_EQ(host.shows, std::vector<int>{0});
  EXPECT_EQ(logic.ShownTool(), 0);
  EXPECT_FALSE(host.timers.count(kTimerAutoPop));
  EXPECT_EQ(host.timers[kTimerCheck], 500);
  // Resting on the shown tool again shows nothing new.
  Rest(0);
  EXPECT_EQ(host.shows.size(), 1u);
}

TEST_F(ToolTipTiming, AutoPopHidesAndSuppresses) {
  Rest(0);
  EXPECT_EQ(host.timers[kTimerAutoPop], 8000);
  logic.OnTimer(kTimerAutoPop, 0);
  EXPECT_EQ(logic.ShownTool(), -1);
  EXPECT_EQ(logic.SuppressedTool(), 0);
  EXPECT_TRUE(host.timers.empty());
  Rest(0);
  EXPECT_EQ(host.shows.size(), 1u);
}

TEST_F(ToolTipTiming, ClickSuppressesUntilTheCursorGoesElsewhere) {
  Rest(0);
  logic.LButtonDown(0);
  EXPECT_EQ(logic.ShownTool(), -1);
  EXPECT_GE(host.hides, 1);
  Rest(0);
  Rest(0);
  EXPECT_EQ(host.shows.size(), 1u);  // not back while the cursor stays
  Rest(1);                           // another tool ends the suppression
  EXPECT_EQ(host.shows.back(), 1);
  Rest(0);
  EXPECT_EQ(host.shows.back(), 0);
  EXPECT_EQ(host.shows.size(), 3u);
}

TEST_F(ToolTipTiming, KeysAndOtherButtonsSuppressTheShownTool) {
  Rest(1);
  logic.OtherClickOrKey();
  EXPECT_EQ(logic.SuppressedTool(), 1);
  EXPECT_EQ(logic.ShownTool(), -1);
  logic.MouseMove(-1);  // leaving every tool clears it
  EXPECT_EQ(logic.SuppressedTool(), -1);
}

TEST_F(ToolTipTiming, CheckHidesOnceTheCursorHasLeftEveryTool) {
  Rest(0);
  logic.OnTimer(kTimerCheck, 1);  // over a tool: checked again
  EXPECT_EQ(host.timers[kTimerCheck], 500);
  EXPECT_EQ(logic.ShownTool(), 0);
  logic.OnTimer(kTimerCheck, -1);
  EXPECT_EQ(logic.ShownTool(), -1);
  EXPECT_TRUE(host.timers.empty());
}

TEST_F(ToolTipTiming, NothingShowsWhileInactiveOrWhenTheWindowSaysNo) {
  logic.Activate(false);
  Rest(0);
  EXPECT_TRUE(host.shows.empty());
  logic.Activate(true);
  host.canShow = false;
  Rest(0);
  EXPECT_EQ(logic.ShownTool(), -1);
  EXPECT_FALSE(host.timers.count(kTimerCheck));
}

TEST_F(ToolTipTiming, DeletingTheShownToolHidesItsTip) {
  Rest(1);
  logic.DelTool(A(), 2);
  EXPECT_EQ(logic.ShownTool(), -1);
  Rest(0);
  logic.AddTool(A(), Rect::At(400, 0, 10, 10), 3, {});
  logic.DelTool(A(), 1);  // a tool before the shown one moves it down
  EXPECT_EQ(logic.ShownTool(), -1);
  EXPECT_EQ(logic.Tools().size(), 1u);
}

TEST(ToolTipSize, ChoiceKeepsTheWidestHeight) {
  EXPECT_FALSE(ChooseTipMeasure({}));
  EXPECT_EQ(ChooseTipMeasure({{300, 20}, {200, 20}, {100, 40}}), (Size{200, 21}));
  EXPECT_EQ(ChooseTipMeasure({{300, 20}, {200, 40}}), (Size{300, 21}));
  EXPECT_EQ(ChooseTipMeasure({{300, 20}, {200, 20}}), (Size{300, 21}));  // none differs: the first
}

TEST(ToolTipSize, OneShortLineGetsABoxJustWideEnough) {
  // One line 237 pixels wide; narrower, it wraps onto two.
  std::vector<int> trials;
  auto measure = [&trials](int width) {
    trials.push_back(width);
    return TipMeasure{width, width >= 237 ? 16 : 32};
  };
  auto size = SearchTipWidth(1280, 500, measure);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (Size{240, 17}));
  // 100-pixel steps from the desktop's width while at least 100, then
  // 10-pixel steps from the width found.
  EXPECT_EQ(trials[0], 1280);
  EXPECT_EQ(trials[11], 180);
  EXPECT_EQ(trials[12], 280);
  EXPECT_EQ(trials.back(), 10);
}

TEST(ToolTipSize, ContentThatWrapsEverywhereIsCutToTheMaximum) {
  auto measure = [](int width) { return TipMeasure{width, 100000 / width}; };
  EXPECT_EQ(SearchTipWidth(1280, 350, measure), (Size{350, 100000 / 350}));
  EXPECT_FALSE(SearchTipWidth(50, 350, measure));  // nothing measured
}

TEST(ToolTipPlace, BoxAndPosition) {
  // Layout 200 x 40: content 202 x 42, margins and border 2 + 2 each way,
  // shadow 3, a quarter of the 16-pixel corner 4.
  TipBox box = TipBoxFor({200, 40}, TipMargins(), 1, kTipStandardStyle, 16, 16);
  EXPECT_EQ(box.window, (Size{202 + 4 + 3 + 4, 42 + 4 + 3 + 4}));
  EXPECT_EQ(box.content, Rect::At(1 + 1 + 2, 1 + 1 + 2, 202, 42));
  TipBox plain = TipBoxFor({200, 40}, TipMargins(), 1, 0, 16, 16);
  EXPECT_EQ(plain.window, (Size{206, 46}));
  EXPECT_EQ(plain.content.left, 2);

  const Rect desktop{0, 0, 1280, 800};
  EXPECT_EQ(TipPosition({100, 100}, {200, 50}, desktop), (Point{103, 132}));
  // Near the bottom-right corner it opens above and left of the cursor.
  EXPECT_EQ(TipPosition({1200, 780}, {200, 50}, desktop), (Point{1000, 746}));
}

TEST(ToolTipPaint, FrameAndShadowGeometry) {
  Rect frame = TipFrameRect({213, 53}, kTipStandardStyle);
  EXPECT_EQ(frame, (Rect{0, 0, 210, 50}));
  EXPECT_EQ(TipFrameRect({213, 53}, 0), (Rect{0, 0, 213, 53}));

  auto layers = ShadowLayers(frame, 16, 16);
  EXPECT_EQ(layers[0].color, 0x8D8D8Du);
  EXPECT_EQ(layers[0].bottom.from, (Point{9, 50}));
  EXPECT_EQ(layers[0].bottom.to, (Point{203, 50}));  // to 204, less its last pixel
  EXPECT_EQ(layers[0].right.from, (Point{210, 9}));
  EXPECT_EQ(layers[0].right.to, (Point{210, 41}));
  EXPECT_EQ(layers[0].arcBox, (Rect{195, 35, 211, 51}));
  EXPECT_DOUBLE_EQ(layers[0].startDegrees, 270.0);  // from the bottom
  EXPECT_DOUBLE_EQ(layers[0].spanDegrees, 90.0);    // round to the right side
  EXPECT_EQ(layers[0].arcPenWidth, 2);
  EXPECT_EQ(layers[1].color, 0xACACACu);
  EXPECT_EQ(layers[1].bottom.from, (Point{11, 51}));
  EXPECT_EQ(layers[2].color, 0xB6B6B6u);
  EXPECT_EQ(layers[2].right.from, (Point{212, 13}));
  EXPECT_EQ(layers[2].arcPenWidth, 1);
  for (const ShadowLayer& layer : layers) {
    EXPECT_NEAR(layer.spanDegrees, 90.0, 10.0);  // each about a quarter round the corner
    EXPECT_NEAR(layer.startDegrees, 270.0, 10.0);
  }
}

}  // namespace
}  // namespace ostrel
