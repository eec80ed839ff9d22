// The tray menu's model and the double click's default command.
#include "console/core/traymenu.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Holds for the tray menu and its Show popup alike: a gutter of 14, fixed separator and grey-text
// colours, and a banner title as the first entry, 15 wide, shaded from one colour to another with
// white text.
void ExpectTrayLook(const OwnerMenuModel& menu, const char* banner) {
  EXPECT_EQ(menu.m_nGutterWidth, 14);
  EXPECT_EQ(menu.m_crSeparator, 0x808080u);
  EXPECT_EQ(menu.m_crGrayText, 0xA8A8A8u);
  const COwnerMenuTitle* title = menu.Entries().at(0).Title();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->m_strText, banner);
  EXPECT_EQ(title->m_nWidth, 15);
  EXPECT_EQ(title->m_crFrom, 0xFFB7B7u);
  EXPECT_EQ(title->m_crTo, 0x000000u);
  EXPECT_EQ(title->m_crText, 0xFFFFFFu);
}

// Built with no hidden notes and New Note as the default. Entry 0 is the banner, then the twelve
// rows in order. The fifth row, Show, holds a popup in place of a command id.
TEST(TrayMenu, TheTwelvePositions) {
  auto menu = BuildTrayMenuModel({}, ID_NEW_NOTE);
  ExpectTrayLook(*menu, "Ostrel");
  struct Row {
    const char* text;  // nullptr: the separator
    unsigned id;
    bool image;
    Artwork art;
    int width, height;
  } rows[] = {
      {"Y&orewire", 32826, true, Artwork::MenuYorewire, 16, 16},
      {"Vidad&ori", 32795, true, Artwork::MenuTavrolix, 12, 16},
      {"&My Network", 32782, true, Artwork::MenuMyNetwork, 15, 14},
      {"&New Note", 32774, true, Artwork::MenuNewNote, 16, 16},
      {"&Show", 0, true, Artwork::MenuShow, 16, 16},
      {"Hide &All", 32776, true, Artwork::MenuHideAll, 15, 16},
      {"&Preferences", 32792, true, Artwork::MenuPreferences, 15, 14},
      {nullptr, 0, false, Artwork::AppIcon, 0, 0},
      {"&My System", 32771, true, Artwork::MenuMySystem, 16, 16},
      {"&Query", 32778, true, Artwork::MenuQuery, 16, 16},
      {"&About", 32773, true, Artwork::MenuAbout, 16, 16},
      {"&Quit", 32777, false, Artwork::AppIcon, 0, 0},
  };
  const auto& entries = menu->Entries();
  ASSERT_EQ(entries.size(), 13u);  // the banner and the twelve
  for (std::size_t i = 0; i < 12; ++i) {
    const Row& row = rows[i];
    // rows[i] pairs with entries[i + 1] because entry 0 is the banner.
    const OwnerMenuEntry& entry = entries[i + 1];
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(entry.Enabled());
    if (!row.text) {
      ASSERT_NE(entry.Separator(), nullptr);
      EXPECT_EQ(entry.Separator()->m_nHeight, 2);
      continue;
    }
    const COwnerMenuItem* item = entry.Item();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_strText, row.text);
    EXPECT_EQ(item->m_nID, row.id);
    EXPECT_EQ(item->m_nHeight, 14);
    EXPECT_EQ(item->m_bImage, row.image);
    EXPECT_EQ(entry.popup != nullptr, i == 4);
    // The separator and Quit carry no image, so only the rows with one have art, size and a colour
    // map to check.
    if (!row.image) continue;
    EXPECT_EQ(item->m_image.art, row.art);
    EXPECT_EQ(item->m_nImageWidth, row.width);
    EXPECT_EQ(item->m_nImageHeight, row.height);
    ASSERT_EQ(item->m_image.colorMap.size(), 1u);  // grey becomes the menu's colour
    EXPECT_EQ(item->m_image.colorMap[0].from, 0xC0C0C0u);
    EXPECT_EQ(item->m_image.colorMap[0].to, static_cast<ColorRef>(kSysMenu));
  }
  EXPECT_TRUE(entries[1].flags & MF_MENUBREAK);  // beside the banner
  // DefaultItem returns the command passed to BuildTrayMenuModel.
  EXPECT_EQ(menu->DefaultItem(), ID_NEW_NOTE);
}

// With no hidden notes the popup has four entries: its own "Show" banner, All, a separator and a
// disabled None placeholder.
TEST(TrayMenu, ShowSubmenuWithoutHiddenNotesSaysNone) {
  auto menu = BuildTrayMenuModel({}, ID_NEW_NOTE);
  const OwnerMenuModel& show = *menu->Entries()[5].popup;
  ExpectTrayLook(show, "Show");
  const auto& e = show.Entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1].Item()->m_strText, "&All");
  EXPECT_EQ(e[1].Item()->m_nID, ID_SHOW_ALL);
  EXPECT_EQ(e[1].Item()->m_image.art, Artwork::MenuShowAll);
  EXPECT_EQ(e[2].Separator()->m_nHeight, 2);
  EXPECT_EQ(e[3].Item()->m_strText, "&None");
  EXPECT_FALSE(e[3].Enabled());
}

// Hidden notes take the None placeholder's place after the separator, giving five entries. A
// note's id is a fixed base plus its number, 3 giving 40003 and 12 giving 40012. Its icon is the
// New Note art with a second colour mapping.
TEST(TrayMenu, ShowSubmenuListsHiddenNotesInTheirColours) {
  auto menu = BuildTrayMenuModel({{3, "Shopping", 0x80FFFF}, {12, "Plans & ideas", 0xC0FFC0}}, ID_NEW_NOTE);
  const auto& e = menu->Entries()[5].popup->Entries();
  ASSERT_EQ(e.size(), 5u);
  const COwnerMenuItem& note = *e[3].Item();
  EXPECT_EQ(note.m_nID, 40003u);
  EXPECT_EQ(note.m_strText, "Shopping");
  EXPECT_EQ(note.m_image.art, Artwork::MenuNewNote);
  EXPECT_EQ(note.m_nImageWidth, 16);
  EXPECT_EQ(note.m_nHeight, 14);
  ASSERT_EQ(note.m_image.colorMap.size(), 2u);
  EXPECT_EQ(note.m_image.colorMap[1].from, 0x00FFFFu);  // yellow becomes the note's face
  EXPECT_EQ(note.m_image.colorMap[1].to, 0x80FFFFu);
  EXPECT_EQ(e[4].Item()->m_nID, 40012u);
  // The ampersand in the title is doubled so the menu shows it as text, which leaves the item with
  // no mnemonic.
  EXPECT_EQ(e[4].Item()->m_strText, "Plans && ideas");  // the title's "&" shows as it is
  EXPECT_EQ(MnemonicOf(e[4].Item()->m_strText), 0);
}

// The liveness test decides which command entries are enabled. Banners have no item and the Show
// row has a popup, so the loop skips both.
TEST(TrayMenu, CommandsNotLiveAreDisabled) {
  auto live = [](unsigned id) { return id == ID_QUIT || id == ID_ABOUT || id == ID_MY_NETWORK; };
  auto menu = BuildTrayMenuModel({{1, "a", 0}}, ID_MY_NETWORK, live);
  for (const OwnerMenuEntry& entry : menu->Entries()) {
    const COwnerMenuItem* item = entry.Item();
    if (!item || entry.popup) continue;
    EXPECT_EQ(entry.Enabled(), live(item->m_nID)) << item->m_strText;
  }
  // All and the hidden note are disabled because their ids are not in the live set.
  const auto& show = menu->Entries()[5].popup->Entries();
  EXPECT_FALSE(show[1].Enabled());  // "&All"
  EXPECT_FALSE(show[3].Enabled());  // the hidden note
  EXPECT_EQ(menu->DefaultItem(), ID_MY_NETWORK);
}

// With the note windows present every command is available. Without them, the hidden-note range
// and the New Note, Show All and Hide All commands are refused. HiddenNoteNumber maps
// ID_HIDDEN_NOTE_FIRST through ID_HIDDEN_NOTE_LAST onto notes 0 to 65535 and gives nothing one
// step outside that range.
TEST(TrayMenu, NoteCommandsNeedTheNoteWindowsAndAHiddenNotesOpensItsNote) {
  const struct {
    unsigned id;
    bool note;  // needs the note windows
    std::optional<std::uint16_t> opens;
  } cases[] = {
      {ID_NEW_NOTE, true, std::nullopt},
      {ID_SHOW_ALL, true, std::nullopt},
      {ID_HIDE_ALL, true, std::nullopt},
      {ID_HIDDEN_NOTE_FIRST, true, 0},
      {HiddenNoteCommand(7), true, 7},
      {ID_HIDDEN_NOTE_LAST, true, 65535},
      {ID_HIDDEN_NOTE_FIRST - 1, false, std::nullopt},
      {ID_HIDDEN_NOTE_LAST + 1, false, std::nullopt},
      {ID_MY_SYSTEM, false, std::nullopt},
      {ID_QUIT, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(NoteCommandAvailable(c.id, true)) << c.id;
    EXPECT_EQ(NoteCommandAvailable(c.id, false), !c.note) << c.id;
    EXPECT_EQ(HiddenNoteNumber(c.id), c.opens) << c.id;
  }
}

// The stored values 32774 (New Note), 32776, 32771, 32778, 32773 and 32782 come back as they are.
// 0, -1, Quit's 32777, 32775 (used by no row), a hidden note's 40001 and 32774 + 65536 all fall
// back to New Note's 32774.
TEST(TrayMenu, DefaultCommandFromTheProfile) {
  struct Case {
    long profile;
    unsigned command;
  } cases[] = {
      {0, 32774},      {-1, 32774},     {32774, 32774}, {32776, 32776}, {32771, 32771}, {32778, 32778},
      {32773, 32773},  {32782, 32782},  {32777, 32774},  // Quit is not a choice
      {32775, 32774},  {40001, 32774},  {32774L + 65536L, 32774},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultTrayCommand(c.profile), c.command) << c.profile;
}

}  // namespace
}  // namespace ostrel
