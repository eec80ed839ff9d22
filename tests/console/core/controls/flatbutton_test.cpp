// The flat bitmap button's edge states, its choice of bitmap and the four
// layouts of bitmap and caption.
#include "console/core/controls/flatbutton.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(FlatButtonState, MouseOverRaisesAndLeavingFlattens) {
  FlatButtonState s;
  EXPECT_FALSE(s.MouseMove(false, false).repaint);  // never entered: nothing
  EXPECT_TRUE(s.MouseMove(true, false).repaint);
  EXPECT_EQ(s.Edge(), ButtonEdge::Raised);
  EXPECT_TRUE(s.Hover());
  EXPECT_TRUE(s.Tracking());
  EXPECT_FALSE(s.MouseMove(true, false).repaint);  // moving inside changes nothing
  EXPECT_TRUE(s.MouseMove(false, false).repaint);
  EXPECT_EQ(s.Edge(), ButtonEdge::Flat);
  EXPECT_FALSE(s.Hover());
  EXPECT_FALSE(s.Tracking());

  FlatButtonState held;
  held.MouseMove(true, true);  // entering with the left button held
  EXPECT_EQ(held.Edge(), ButtonEdge::Sunken);
  EXPECT_TRUE(held.Pressed());
}

TEST(FlatButtonState, PressWithoutFocusTakesItAndSinks) {
  FlatButtonState s;
  s.MouseMove(true, false);
  auto down = s.LButtonDown(false);
  EXPECT_TRUE(down.takeFocus);
  s.SetFocus();  // the focus arrives while pressed
  EXPECT_EQ(s.Edge(), ButtonEdge::Sunken);
  EXPECT_TRUE(s.Focus());
  s.LButtonUp(true);
  EXPECT_EQ(s.Edge(), ButtonEdge::Raised);
  EXPECT_FALSE(s.Pressed());
  EXPECT_TRUE(s.Hover());
  s.KillFocus();
  EXPECT_EQ(s.Edge(), ButtonEdge::Flat);
  EXPECT_FALSE(s.Hover());
}

TEST(FlatButtonState, FocusedPressSinksAndDoubleClickEndsFlat) {
  FlatButtonState s;
  s.SetFocus();
  EXPECT_EQ(s.Edge(), ButtonEdge::Raised);  // focus without the mouse held
  EXPECT_FALSE(s.LButtonDown(true).takeFocus);
  EXPECT_EQ(s.Edge(), ButtonEdge::Sunken);
  s.LButtonUp(true);
  s.LButtonDblClk(true);
  EXPECT_EQ(s.Edge(), ButtonEdge::Flat);
  EXPECT_TRUE(s.Pressed());
  s.LButtonUp(true);
  EXPECT_EQ(s.Edge(), ButtonEdge::Raised);
}

FlatButtonInput Input(int align) {
  FlatButtonInput in;
  in.client = Rect::At(0, 0, 100, 40);
  in.align = align;
  in.hasNormal = true;
  in.normalSize = {16, 16};
  in.caption = {30, 12};
  return in;
}

TEST(FlatButtonLook, BitmapChoice) {
  struct Case {
    bool hover, focus, disabled, hasHover, hasDisabled;
    ButtonBitmap expected;
  } cases[] = {
      {false, false, false, true, true, ButtonBitmap::Normal},
      {true, false, false, true, true, ButtonBitmap::Hover},
      {false, true, false, true, true, ButtonBitmap::Hover},
      {true, false, false, false, false, ButtonBitmap::Normal},  // normal stands in for hover
      {false, true, false, false, false, ButtonBitmap::Normal},
      {false, false, true, true, true, ButtonBitmap::Disabled},
      {false, false, true, true, false, ButtonBitmap::None},  // nothing stands in for disabled
  };
  for (const Case& c : cases) {
    FlatButtonState s;
    if (c.hover) s.MouseMove(true, false);
    if (c.focus) s.SetFocus();
    FlatButtonInput in = Input(1);
    in.disabled = c.disabled;
    in.hasHover = c.hasHover;
    in.hasDisabled = c.hasDisabled;
    in.hoverSize = in.disabledSize = {16, 16};
    EXPECT_EQ(LookOfButton(s, in).bitmap, c.expected) << c.hover << c.focus << c.disabled << c.hasHover;
  }
}

TEST(FlatButtonLook, FourLayouts) {
  // The content rectangle is (5, 2) to (95, 38): 90 x 36.
  using H = CaptionPlacement::H;
  using V = CaptionPlacement::V;
  struct Case {
    int align;
    Rect bitmapTarget;
    Rect caption;
    H h;
    V v;
  } cases[] = {
      {0, Rect::At(40, 12, 16, 16), Rect{5, 2, 95, 38}, H::Left, V::Centre},     // right of the caption
      {1, Rect::At(5, 12, 16, 16), Rect{26, 2, 95, 38}, H::Left, V::Centre},     // left of it
      {2, Rect::At(42, 2, 16, 16), Rect{5, 2, 95, 38}, H::Centre, V::Bottom},    // above it
      {3, Rect::At(42, 19, 16, 16), Rect{5, 2, 95, 38}, H::Centre, V::Top},      // below it
  };
  for (const Case& c : cases) {
    FlatButtonLook look = LookOfButton(FlatButtonState(), Input(c.align));
    EXPECT_EQ(look.placement.target, c.bitmapTarget) << c.align;
    EXPECT_EQ(look.placement.source, Rect::At(0, 0, 16, 16)) << c.align;
    EXPECT_EQ(look.caption.rect, c.caption) << c.align;
    EXPECT_EQ(look.caption.h, c.h) << c.align;
    EXPECT_EQ(look.caption.v, c.v) << c.align;
  }
}

TEST(FlatButtonLook, PressedFocusedAndDisabled) {
  FlatButtonState s;
  s.SetFocus();
  s.LButtonDown(true);
  FlatButtonLook pressed = LookOfButton(s, Input(1));
  EXPECT_EQ(pressed.placement.target, Rect::At(6, 13, 16, 16));  // moved 1 right and down
  EXPECT_EQ(pressed.textColor, 0xFF0000u);                       // blue with the focus
  EXPECT_EQ(pressed.edge, ButtonEdge::Sunken);
  EXPECT_FALSE(pressed.embossed);

  FlatButtonInput off = Input(1);
  off.disabled = true;
  FlatButtonLook disabled = LookOfButton(FlatButtonState(), off);
  EXPECT_TRUE(disabled.embossed);
  EXPECT_EQ(disabled.textColor, static_cast<ColorRef>(kSysWindowFrame));
  EXPECT_EQ(disabled.caption.rect.left, 5);  // no bitmap: the caption stays put

  EXPECT_EQ(ColorsOfEdge(ButtonEdge::Sunken).topLeft, static_cast<ColorRef>(kSysButtonShadow));
  EXPECT_EQ(ColorsOfEdge(ButtonEdge::Raised).topLeft, static_cast<ColorRef>(kSysButtonHighlight));
  EXPECT_EQ(ColorsOfEdge(ButtonEdge::Flat).bottomRight, static_cast<ColorRef>(kSysButtonFace));
}

TEST(FlatButtonLook, FullBitmapLatchedStaysSunken) {
  FlatButtonInput in = Input(0);
  in.fullBitmap = true;
  in.latched = true;
  in.normalSize = {24, 22};
  FlatButtonState flat, hovered, pressed;
  hovered.MouseMove(true, false);
  pressed.SetFocus();
  pressed.LButtonDown(true);
  for (const FlatButtonState* s : {&flat, &hovered, &pressed}) {
    FlatButtonLook look = LookOfButton(*s, in);
    EXPECT_TRUE(look.edgeAgain);
    EXPECT_EQ(look.edgeAfterBitmap, ButtonEdge::Sunken);
    EXPECT_EQ(look.placement.target, Rect::At(0, 0, 24, 22));  // from the top-left, no layout
  }
  in.latched = false;
  FlatButtonLook plain = LookOfButton(flat, in);
  EXPECT_FALSE(plain.drawEdge);  // flat draws no edge at all
  EXPECT_FALSE(plain.edgeAgain);
}

TEST(FlatButtonLook, PlaceBitmapCropsOrMovesIn) {
  struct Case {
    Size bitmap;
    Rect rect;
    bool h, v;
    BitmapPlacement expected;
  } cases[] = {
      // Smaller and centred: moved in by half the difference.
      {{16, 16}, Rect::At(0, 0, 40, 20), true, true, {Rect::At(0, 0, 16, 16), Rect::At(12, 2, 16, 16)}},
      // Larger and centred: cropped evenly, copied at the rectangle's size.
      {{40, 30}, Rect::At(10, 10, 20, 20), true, true, {Rect::At(10, 5, 20, 20), Rect::At(10, 10, 20, 20)}},
      // Not centred: from the corner, only the bitmap's own pixels.
      {{16, 16}, Rect::At(5, 5, 40, 40), false, false, {Rect::At(0, 0, 16, 16), Rect::At(5, 5, 16, 16)}},
      {{16, 16}, Rect::At(5, 5, 10, 40), false, true, {Rect::At(0, 0, 10, 16), Rect::At(5, 17, 10, 16)}},
  };
  for (const Case& c : cases) {
    BitmapPlacement p = PlaceBitmap(c.bitmap, c.rect, c.h, c.v);
    EXPECT_EQ(p.source, c.expected.source);
    EXPECT_EQ(p.target, c.expected.target);
  }
}

}  // namespace
}  // namespace ostrel
