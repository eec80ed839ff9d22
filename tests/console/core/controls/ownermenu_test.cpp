// The owner-drawn menu's plain logic: sizes, columns, the gutter and its
// image box, the colours of each state, the banner's gradient, keyboard
// moves, mnemonics and placement.
#include "console/core/controls/ownermenu.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

ImageRef Image() { return ImageRef{Artwork::MenuNewNote, {}}; }

// A menu like the tray's: gutter 14, a banner, two image items, a
// separator, a text item.
OwnerMenuModel SampleMenu() {
  OwnerMenuModel menu;
  menu.m_nGutterWidth = 14;
  menu.AppendTitle(0, COwnerMenuTitle(15, "Ostrel", 0xFFB7B7, 0, 0xFFFFFF));
  menu.AppendItem(0, COwnerMenuItem(1, "&One", Image(), 16, 16, 14));
  menu.AppendItem(MF_GRAYED, COwnerMenuItem(2, "T&wo", Image(), 16, 16, 14));
  menu.AppendSeparator(0, COwnerMenuSeparator(2));
  menu.AppendItem(0, COwnerMenuItem(3, "&Three", 14));
  return menu;
}

TEST(OwnerMenu, MeasuresEachKindOfRecord) {
  OwnerMenuModel menu;
  menu.m_nGutterWidth = 14;
  OwnerMenuEntry title{COwnerMenuTitle(15, "T", 0, 0, 0), 0, nullptr};
  OwnerMenuEntry separator{COwnerMenuSeparator(), 0, nullptr};
  OwnerMenuEntry item{COwnerMenuItem(1, "x", 14), 0, nullptr};
  OwnerMenuEntry popup{COwnerMenuItem(0, "x", 14), 0, std::make_unique<OwnerMenuModel>()};
  EXPECT_EQ(MeasureEntry(menu, title, 0), (Size{15, 0}));
  EXPECT_EQ(MeasureEntry(menu, separator, 0), (Size{0, 2}));
  // Text 50 + margins 8 + the gutter column 14 + 8 + 2; a 14-pixel item with
  // margin 4 is 24 high.
  EXPECT_EQ(MeasureEntry(menu, item, 50), (Size{82, 24}));
  EXPECT_EQ(MeasureEntry(menu, popup, 50), (Size{82 + kSubmenuArrowWidth, 24}));
  menu.SetGutter(false);
  EXPECT_EQ(MeasureEntry(menu, item, 50), (Size{58, 24}));
}

TEST(OwnerMenu, TitleGetsAColumnOfItsOwnAndOnlyTheNextItemBreaks) {
  OwnerMenuModel menu = SampleMenu();
  const auto& e = menu.Entries();
  EXPECT_FALSE(e[0].flags & MF_MENUBREAK);
  EXPECT_TRUE(e[1].flags & MF_MENUBREAK);
  EXPECT_FALSE(e[2].flags & MF_MENUBREAK);
  EXPECT_FALSE(menu.m_bTitlePending);

  OwnerMenuLayout layout = LayOutMenu(menu, {0, 40, 60, 0, 30});
  EXPECT_EQ(layout.columns, (std::vector<int>{0, 1, 1, 1, 1}));
  // Items 24 + 24 + separator 2 + 24 = 74 high; the widest text sets the column.
  int width = 60 + 8 + 24;
  EXPECT_EQ(layout.rects[0], Rect::At(kMenuBorder, kMenuBorder, 15, 74));
  EXPECT_EQ(layout.rects[1], Rect::At(kMenuBorder + 15, kMenuBorder, width, 24));
  EXPECT_EQ(layout.rects[3], Rect::At(kMenuBorder + 15, kMenuBorder + 48, width, 2));
  EXPECT_EQ(layout.rects[4], Rect::At(kMenuBorder + 15, kMenuBorder + 50, width, 24));
  EXPECT_EQ(layout.size, (Size{15 + width + 2 * kMenuBorder, 74 + 2 * kMenuBorder}));

  EXPECT_EQ(EntryAt(layout, {kMenuBorder + 20, kMenuBorder + 30}), 2);
  EXPECT_EQ(EntryAt(layout, {kMenuBorder + 3, kMenuBorder + 60}), 0);
  EXPECT_EQ(EntryAt(layout, {0, 0}), -1);
}

TEST(OwnerMenu, MenuBreakStartsASecondColumn) {
  // Sixteen image items in two columns of eight: the ninth breaks.
  OwnerMenuModel menu;
  for (unsigned i = 0; i < 16; ++i)
    menu.AppendItem(i == 8 ? MF_MENUBREAK : 0, COwnerMenuItem(2600 + i, "", Image(), 16, 16, 18));
  OwnerMenuLayout layout = LayOutMenu(menu, std::vector<int>(16, 0));
  ASSERT_EQ(layout.columnRects.size(), 2u);
  EXPECT_EQ(layout.columns[7], 0);
  EXPECT_EQ(layout.columns[8], 1);
  EXPECT_EQ(layout.rects[8].top, kMenuBorder);
  EXPECT_EQ(layout.rects[8].left, layout.rects[0].right);
  EXPECT_EQ(layout.size.height, 8 * (18 + 8 + 2) + 2 * kMenuBorder);
  // Right and left move between the columns at the same height.
  EXPECT_EQ(ColumnNeighbour(menu, layout, 3, +1), 11);
  EXPECT_EQ(ColumnNeighbour(menu, layout, 11, -1), 3);
  EXPECT_EQ(ColumnNeighbour(menu, layout, 11, +1), -1);
}

TEST(OwnerMenu, ImageBoxCentresSmallImagesAndStretchesLargeOnes) {
  // Gutter 14, margin 4: the column is 24 wide, the box 16 x 16 in a 24-high item.
  EXPECT_EQ(ImageBoxSize(24, 24, 4), (Size{16, 16}));
  struct Case {
    Size image;
    Rect expected;
  } cases[] = {
      {{16, 16}, Rect::At(0, 0, 16, 16)},
      {{12, 16}, Rect::At(2, 0, 12, 16)},
      {{15, 14}, Rect::At(1, 1, 15, 14)},  // (16 - 15 + 1) / 2, (16 - 14 + 1) / 2
      {{18, 10}, Rect::At(0, 0, 16, 16)},  // too wide: stretched to the box
      {{10, 30}, Rect::At(0, 0, 16, 16)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceImageInBox(c.image, {16, 16}), c.expected) << c.image.width << "x" << c.image.height;
}

TEST(OwnerMenu, ItemGeometryAndColoursByState) {
  OwnerMenuModel menu = SampleMenu();
  menu.m_crGrayText = 0xA8A8A8;
  const Rect r = Rect::At(100, 50, 120, 24);
  ItemLook plain = LookOfItem(menu, menu.Entries()[1], r, false);
  EXPECT_EQ(plain.gutterColumn, Rect::At(100, 50, 24, 24));
  EXPECT_EQ(plain.gutterFill, kSysMenu);
  EXPECT_EQ(plain.imageArea, Rect::At(103, 53, 19, 19));
  EXPECT_EQ(plain.imageTarget, Rect::At(104, 54, 16, 16));
  EXPECT_EQ(plain.boxFrame, Rect::At(102, 52, 20, 20));
  EXPECT_EQ(plain.boxTopLeft, kSysMenu);  // invisible
  EXPECT_EQ(plain.textArea, (Rect{100 + 14 + 8 + 1, 50, 220, 74}));
  EXPECT_EQ(plain.textRect.left, plain.textArea.left + 3);
  EXPECT_FALSE(plain.selectionFrame);

  ItemLook selected = LookOfItem(menu, menu.Entries()[1], r, true);
  EXPECT_EQ(selected.gutterFill, 0xFF0000u);
  EXPECT_EQ(selected.textFill, 0xFF0000u);
  EXPECT_EQ(selected.boxTopLeft, 0xE0E0E0u);  // raised
  EXPECT_EQ(selected.boxBottomRight, 0x7F7F7Fu);
  EXPECT_TRUE(selected.selectionFrame);

  struct Case {
    int entry;
    bool selected;
    ColorRef text;
  } cases[] = {
      {1, false, 0x000000}, {1, true, 0xFFFFFF},  // enabled
      {2, false, 0xA8A8A8}, {2, true, 0xC0C0C0},  // disabled: grey, grey while selected
  };
  for (const Case& c : cases) {
    ItemLook look = LookOfItem(menu, menu.Entries()[c.entry], r, c.selected);
    EXPECT_EQ(look.textColor, c.text) << c.entry << c.selected;
    EXPECT_TRUE(look.image);  // a disabled item's image is drawn as any other
  }
}

TEST(OwnerMenu, CheckedDefaultAndSubmenuItems) {
  OwnerMenuModel menu = SampleMenu();
  auto sub = std::make_unique<OwnerMenuModel>();
  sub->AppendItem(0, COwnerMenuItem(7, "&Seven", 14));
  menu.AppendPopup(0, std::move(sub), COwnerMenuItem(0, "&Sub", 14));
  menu.SetDefaultItem(3);
  menu.CheckMenuItem(1, true);
  menu.CheckMenuItem(3, true);
  menu.EnableMenuItem(7, false);  // reaches into the submenu
  EXPECT_FALSE(menu.Entries()[5].popup->Entries()[0].Enabled());

  const Rect r = Rect::At(0, 0, 100, 24);
  ItemLook image = LookOfItem(menu, menu.Entries()[1], r, true);
  EXPECT_EQ(image.boxTopLeft, 0x000000u);  // checked: framed, even while selected
  EXPECT_FALSE(image.checkMark);
  ItemLook text = LookOfItem(menu, menu.Entries()[4], r, false);
  EXPECT_TRUE(text.checkMark);
  EXPECT_TRUE(text.bold);
  EXPECT_FALSE(LookOfItem(menu, menu.Entries()[1], r, false).bold);
  ItemLook popup = LookOfItem(menu, menu.Entries()[5], r, false);
  EXPECT_TRUE(popup.arrow);
  EXPECT_EQ(popup.arrowArea.right, 100);
}

TEST(OwnerMenu, BannerGradientStepsOncePerRow) {
  // 200 rows from light blue at the bottom to black at the top.
  auto rows = BannerRowColors(0xFFB7B7, 0x000000, 200);
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows[0], 0x000000u);
  // The bottom row is one step (0xB7 / 200, 0xFF / 200) above the start.
  EXPECT_EQ(rows[199], MakeColorRef(182, 182, 253));
  EXPECT_EQ(rows[100], MakeColorRef(91, 91, 127));  // 100 steps: 183 - 91.5, 255 - 127.5
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(BlueOf(rows[i]), BlueOf(rows[i - 1]));
  EXPECT_TRUE(BannerRowColors(0xFFB7B7, 0, 0).empty());
  // A rising channel reaches its end colour too.
  EXPECT_EQ(BannerRowColors(0x000000, 0x0000FF, 5)[0], 0x0000FFu);

  EXPECT_EQ(BannerTextOrigin(Rect::At(2, 2, 15, 200), 13), (Point{3, 200}));
}

TEST(OwnerMenu, KeyboardSkipsTitlesAndSeparators) {
  OwnerMenuModel menu = SampleMenu();
  EXPECT_EQ(NextSelectable(menu, -1, +1), 1);
  EXPECT_EQ(NextSelectable(menu, -1, -1), 4);
  EXPECT_EQ(NextSelectable(menu, 2, +1), 4);  // over the separator
  EXPECT_EQ(NextSelectable(menu, 4, +1), 1);  // round the end, over the title
  EXPECT_EQ(NextSelectable(menu, 1, -1), 4);
  EXPECT_EQ(NextSelectable(OwnerMenuModel(), -1, +1), -1);
}

TEST(OwnerMenu, Mnemonics) {
  struct Case {
    const char* text;
    char mnemonic;
  } cases[] = {{"&Quit", 'q'}, {"Y&orewire", 'o'}, {"Fish && &Chips", 'c'}, {"A&&B", 0}, {"End&", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(MnemonicOf(c.text), c.mnemonic) << c.text;

  OwnerMenuModel menu;
  menu.AppendItem(0, COwnerMenuItem(1, "&My Network", 14));
  menu.AppendItem(0, COwnerMenuItem(2, "&Query", 14));
  menu.AppendItem(0, COwnerMenuItem(3, "&My System", 14));
  menu.AppendItem(MF_GRAYED, COwnerMenuItem(4, "&Hide", 14));
  MnemonicMatch q = MatchMnemonic(menu, 'Q', -1);
  EXPECT_EQ(q.index, 1);
  EXPECT_TRUE(q.choose);
  // Two items share "m": each press moves to the next, nothing is chosen.
  EXPECT_EQ(MatchMnemonic(menu, 'm', -1).index, 0);
  EXPECT_EQ(MatchMnemonic(menu, 'm', 0).index, 2);
  EXPECT_EQ(MatchMnemonic(menu, 'm', 2).index, 0);
  EXPECT_FALSE(MatchMnemonic(menu, 'm', 0).choose);
  // A disabled item is selected, not chosen.
  EXPECT_EQ(MatchMnemonic(menu, 'h', -1).index, 3);
  EXPECT_FALSE(MatchMnemonic(menu, 'h', -1).choose);
  EXPECT_EQ(MatchMnemonic(menu, 'z', -1).index, -1);
}

TEST(OwnerMenu, OpensOnTheScreen) {
  const Rect screen{0, 0, 1280, 800};
  const Size size{150, 300};
  EXPECT_EQ(PlaceMenu({100, 100}, size, screen, false), (Point{100, 100}));
  EXPECT_EQ(PlaceMenu({100, 100}, size, screen, true), (Point{0, 100}));  // right-aligned, kept on screen
  EXPECT_EQ(PlaceMenu({1250, 780}, size, screen, false), (Point{1100, 480}));  // turned up and left
  EXPECT_EQ(PlaceSubmenu(Rect{1000, 100, 1200, 124}, size, screen), (Point{850, 100 - kMenuBorder}));
  EXPECT_EQ(PlaceSubmenu(Rect{100, 700, 300, 724}, size, screen), (Point{300, 500}));
}

}  // namespace
}  // namespace ostrel
