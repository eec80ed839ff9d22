// The note window's menus: the body's context menu over the note's flags,
// the window's mode, the selection, the clipboard and undo; the priority
// and smiley menus.
#include "console/notes/notemenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/notes/notecommands.h"
#include "protocol/noterecord.h"

namespace ostrel {
namespace {

// The menu as one line per entry: "[Banner]", "-", "Text id" with " (grey)",
// " (checked)" and " {...}" for a submenu.
std::vector<std::string> Lines(const OwnerMenuModel& menu) {
  // Flattens the menu recursively: each submenu's lines are joined into its holder's line between
  // braces, so a whole nested menu compares as one string per top-level entry.
  std::vector<std::string> lines;
  for (const OwnerMenuEntry& e : menu.Entries()) {
    // An entry is tested as a title first, then as a separator, and only otherwise as an item, so
    // anything with a title prints as a banner.
    if (e.Title()) {
      lines.push_back("[" + e.Title()->m_strText + "]");
    } else if (e.Separator()) {
      lines.push_back("-");
    } else {
      // The text comes before the id, so a submenu holder whose id is 0 prints as "&Send 0" in the
      // table below.
      std::string line = e.Item()->m_strText + " " + std::to_string(e.Item()->m_nID);
      if (!e.Enabled()) line += " (grey)";
      if (e.Checked()) line += " (checked)";
      // For example, the Send holder of a received note becomes "&Send 0 { [Send] &Reply 32810
      // Reply &All 32811 &Forward 32812 }".
      if (e.popup) {
        line += " {";
        for (const std::string& inner : Lines(*e.popup)) line += " " + inner;
        line += " }";
      }
      lines.push_back(line);
    }
  }
  return lines;
}

using L = std::vector<std::string>;

TEST(NoteMenu, TableOfStates) {
  const NoteMenuState plain{};
  // The state is taken by value, so the lambda changes a copy and plain keeps its defaults; each
  // case differs from a new note only in the fields it names.
  auto with = [](NoteMenuState s, auto change) {
    change(s);
    return s;
  };
  // Each case pairs a label with a state and the exact lines expected; vectors compare element by
  // element, so the order of entries is checked too.
  const struct {
    const char* what;
    NoteMenuState state;
    L lines;
  } cases[] = {
      {"a new note, nothing selected, nothing to paste or undo", plain,
       L{"[Options]", "Send &To... 32798", "S&ettings... 32796", "Stay on To&p 32795", "Show Tools 32788", "-",
         "&Cut 32803 (grey)", "C&opy 32804 (grey)", "&Paste 32805 (grey)", "&Undo 32806 (grey)", "Select &All 32807",
         "-", "&Save 32808", "&Hide 32809", "&Destroy 32793"}},
      {"text selected, something to paste, edits to undo, on top with tools",
       with(plain,
            [](NoteMenuState& s) {
              s.selection = NoteSelection::Text;
              s.canPaste = s.canUndo = s.stayOnTop = s.showTools = true;
            }),
       L{"[Options]", "Send &To... 32798", "S&ettings... 32796", "Stay on To&p 32795 (checked)",
         "Show Tools 32788 (checked)", "-", "&Cut 32803", "C&opy 32804", "&Paste 32805", "&Undo 32806",
         "Select &All 32807", "-", "&Save 32808", "&Hide 32809", "&Destroy 32793"}},
      {"a received note: read-only, reply and forward",
       with(plain, [](NoteMenuState& s) { s.flags = NOTE_READONLY | NOTE_RECEIVED; }),
       L{"[Options]", "&Send 0 { [Send] &Reply 32810 Reply &All 32811 &Forward 32812 }", "Stay on To&p 32795", "-",
         "C&opy 32804 (grey)", "Select &All 32807", "-", "&Hide 32809", "&Destroy 32793"}},
      {"a sent note offers reply and forward too",
       with(plain, [](NoteMenuState& s) { s.flags = NOTE_READONLY | NOTE_SENT; }),
       L{"[Options]", "&Send 0 { [Send] &Reply 32810 Reply &All 32811 &Forward 32812 }", "Stay on To&p 32795", "-",
         "C&opy 32804 (grey)", "Select &All 32807", "-", "&Hide 32809", "&Destroy 32793"}},
      {"a reply being written sends at once", with(plain, [](NoteMenuState& s) { s.mode = kNoteModeReply; }),
       L{"[Options]", "&Send 32813", "S&ettings... 32796", "Stay on To&p 32795", "Show Tools 32788", "-",
         "&Cut 32803 (grey)", "C&opy 32804 (grey)", "&Paste 32805 (grey)", "&Undo 32806 (grey)", "Select &All 32807",
         "-", "&Save 32808", "&Hide 32809", "&Destroy 32793"}},
      {"a forward being written of a received note asks where to",
       with(plain,
            [](NoteMenuState& s) {
              s.mode = kNoteModeForward;
              s.flags = NOTE_RECEIVED;
            }),
       L{"[Options]", "Send &To... 32798", "S&ettings... 32796", "Stay on To&p 32795", "Show Tools 32788", "-",
         "&Cut 32803 (grey)", "C&opy 32804 (grey)", "&Paste 32805 (grey)", "&Undo 32806 (grey)", "Select &All 32807",
         "-", "&Save 32808", "&Hide 32809", "&Destroy 32793"}},
      {"one picture selected in an editable note",
       with(plain, [](NoteMenuState& s) { s.selection = NoteSelection::OneObject; }),
       L{"[File]", "Save &Attachment 32801", "-", "&Cut 32803", "C&opy 32804", "&Paste 32805 (grey)"}},
      {"one object selected in a received note",
       with(plain,
            [](NoteMenuState& s) {
              s.selection = NoteSelection::OneObject;
              s.flags = NOTE_READONLY | NOTE_RECEIVED;
              s.canPaste = true;
            }),
       L{"[File]", "Save &Attachment 32801", "-", "C&opy 32804"}},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case's label to any failure inside this iteration, naming the row that
    // did not match.
    SCOPED_TRACE(c.what);
    auto menu = BuildNoteMenu(c.state);
    // ASSERT stops this iteration before Lines would dereference a null menu.
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Lines(*menu), c.lines);
  }
}

// A state with sample set builds no menu, even with every other field at its default.
TEST(NoteMenu, TheSampleNoteHasNone) {
  NoteMenuState s;
  s.sample = true;
  EXPECT_EQ(BuildNoteMenu(s), nullptr);
}

TEST(NoteMenu, BannersFadeFromTheNotesColourToBlack) {
  NoteMenuState s;
  s.flags = NOTE_RECEIVED;
  s.banner = 0xD3EAED;
  auto menu = BuildNoteMenu(s);
  // For a received note, entry 0 is the Options banner and entry 1 is the Send holder, as the
  // table above shows.
  const COwnerMenuTitle* title = menu->Entries()[0].Title();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->m_nWidth, 15);
  EXPECT_EQ(title->m_crFrom, 0xD3EAEDu);
  EXPECT_EQ(title->m_crTo, 0u);
  EXPECT_EQ(title->m_crText, 0xFFFFFFu);
  // The Send submenu's own banner starts from the same colour as the outer banner.
  const COwnerMenuTitle* inner = menu->Entries()[1].popup->Entries()[0].Title();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->m_crFrom, 0xD3EAEDu);
  // The Send holder carries MF_MENUBREAK in its flags.
  EXPECT_TRUE(menu->Entries()[1].flags & MF_MENUBREAK);
}

TEST(NoteMenu, PriorityMenu) {
  // The argument becomes the banner's starting colour, as the last check shows; background and
  // gutter share one grey, and the separator uses a darker one.
  auto menu = BuildPriorityMenu(0x63B3BE);
  EXPECT_EQ(Lines(*menu), (L{"[Priority]", "&Lowest 32800", "&Normal 32801", "&Highest 32802"}));
  EXPECT_EQ(menu->m_crBackground, 0xC0C0C0u);
  EXPECT_EQ(menu->m_crGutter, 0xC0C0C0u);
  EXPECT_EQ(menu->m_crSeparator, 0x808080u);
  EXPECT_EQ(menu->Entries()[0].Title()->m_crFrom, 0x63B3BEu);
}

TEST(NoteMenu, SmileysInTwoColumnsOfEight) {
  auto menu = BuildSmileyMenu();
  const auto& entries = menu->Entries();
  ASSERT_EQ(entries.size(), 16u);
  // Ids and artwork both count up from their first value with the index: entry 3 has id
  // ID_SMILEY_FIRST + 3 and artwork SmileyFirst + 3, with no text.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const COwnerMenuItem* item = entries[i].Item();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_nID, ID_SMILEY_FIRST + i);
    EXPECT_TRUE(item->m_strText.empty());
    EXPECT_EQ(item->m_image.art, static_cast<Artwork>(static_cast<int>(Artwork::SmileyFirst) + static_cast<int>(i)));
    EXPECT_EQ(item->m_nMargin, 2);
    // Only entry 8 carries a menu break, so entries 0 to 7 form the first column and 8 to 15 the
    // second.
    EXPECT_EQ((entries[i].flags & MF_MENUBREAK) != 0, i == 8) << i;
  }
  EXPECT_EQ(menu->m_crHighlight, static_cast<ColorRef>(kSysMenu));
}

}  // namespace
}  // namespace ostrel
