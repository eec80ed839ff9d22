// The note window's menu models.
#include "console/notes/notemenu.h"

#include "console/notes/notecommands.h"
#include "protocol/noterecord.h"

namespace ostrel {
namespace {

// Passed as the first argument of every banner title in these menus.
constexpr int kBannerWidth = 15;
constexpr ColorRef kMenuGrey = 0xC0C0C0;

// The body's images are drawn on nothing; grey, should one hold it, is the menu.
ImageRef MenuImage(Artwork art) { return ImageRef{art, {{kMenuGrey, kSysMenu}}}; }

COwnerMenuItem Item(unsigned id, const char* text, Artwork art, int w, int h, int height) {
  return COwnerMenuItem(id, text, MenuImage(art), w, h, height);
}

COwnerMenuTitle Banner(const char* text, ColorRef from) {
  return COwnerMenuTitle(kBannerWidth, text, from, 0, 0xFFFFFF);
}

// Yields MF_GRAYED when the condition is false and no flag otherwise, so the result can serve as
// an item's flags.
unsigned GrayedUnless(bool condition) { return condition ? 0 : MF_GRAYED; }

// Cut, Copy and Paste, as both forms of the menu have them.
void AppendClipboard(OwnerMenuModel& menu, const NoteMenuState& s, bool readOnly, bool grayWhenEmpty) {
  // Only the options menu passes grayWhenEmpty; the object menu is built for exactly one selected
  // object, so its Cut and Copy are never grayed.
  const bool empty = grayWhenEmpty && s.selection == NoteSelection::Empty;
  // A read-only note offers Copy alone; Paste follows canPaste, whatever is selected.
  if (!readOnly) menu.AppendItem(GrayedUnless(!empty), Item(ID_EDIT_CUT, "&Cut", Artwork::NoteCut, 9, 14, 14));
  menu.AppendItem(GrayedUnless(!empty), Item(ID_EDIT_COPY, "C&opy", Artwork::NoteCopy, 15, 13, 14));
  if (!readOnly)
    menu.AppendItem(GrayedUnless(s.canPaste), Item(ID_EDIT_PASTE, "&Paste", Artwork::NotePaste, 15, 14, 14));
}

void BuildObjectMenu(OwnerMenuModel& menu, const NoteMenuState& s, bool readOnly) {
  menu.AppendTitle(0, Banner("File", s.banner));
  menu.AppendItem(0, Item(ID_NOTE_SAVE_ATTACHMENT, "Save &Attachment", Artwork::NoteSave, 16, 15, 14));
  menu.AppendSeparator(0);
  AppendClipboard(menu, s, readOnly, false);
}

// A reply being written sends at once; a received or sent note offers
// reply and forward; anything else asks where to send it.
void AppendSend(OwnerMenuModel& menu, const NoteMenuState& s) {
  // A note can carry both flags; either one is enough below.
  const bool received = (s.flags & NOTE_RECEIVED) != 0, sent = (s.flags & NOTE_SENT) != 0;
  if (s.mode == kNoteModeReply) {
    menu.AppendItem(0, Item(ID_NOTE_SEND, "&Send", Artwork::NoteSend, 12, 12, 16));
  } else if ((received && s.mode != kNoteModeForward) || sent) {
    auto send = std::make_unique<OwnerMenuModel>();
    send->AppendTitle(0, Banner("Send", s.banner));
    send->AppendItem(0, Item(ID_NOTE_REPLY, "&Reply", Artwork::NoteReply, 14, 14, 16));
    send->AppendItem(0, Item(ID_NOTE_REPLY_ALL, "Reply &All", Artwork::NoteReplyAll, 15, 18, 16));
    send->AppendItem(0, Item(ID_NOTE_FORWARD, "&Forward", Artwork::NoteForward, 14, 14, 16));
    // The popup's own item has id 0; only its three entries carry commands.
    menu.AppendPopup(0, std::move(send), Item(0, "&Send", Artwork::NoteSend, 12, 12, 16));
  } else {
    menu.AppendItem(0, Item(ID_NOTE_SEND_TO, "Send &To...", Artwork::NoteSend, 12, 12, 16));
  }
}

void BuildOptionsMenu(OwnerMenuModel& menu, const NoteMenuState& s, bool readOnly) {
  menu.AppendTitle(0, Banner("Options", s.banner));
  AppendSend(menu, s);
  // Settings and Show Tools are left out of read-only notes, while Stay on Top stays.
  if (!readOnly) menu.AppendItem(0, Item(ID_NOTE_SETTINGS, "S&ettings...", Artwork::MenuPreferences, 14, 16, 14));
  menu.AppendItem(s.stayOnTop ? MF_CHECKED : 0,
                  Item(ID_NOTE_STAY_ON_TOP, "Stay on To&p", Artwork::NoteStayOnTop, 18, 14, 14));
  if (!readOnly)
    menu.AppendItem(s.showTools ? MF_CHECKED : 0,
                    Item(ID_NOTE_SHOW_TOOLS, "Show Tools", Artwork::NoteShowTools, 15, 14, 14));
  menu.AppendSeparator(0);
  AppendClipboard(menu, s, readOnly, true);
  if (!readOnly) menu.AppendItem(GrayedUnless(s.canUndo), Item(ID_EDIT_UNDO, "&Undo", Artwork::NoteUndo, 12, 7, 14));
  // Select All is the only item built without a picture.
  menu.AppendItem(0, COwnerMenuItem(ID_EDIT_SELECT_ALL, "Select &All", 18));
  menu.AppendSeparator(0);
  if (!readOnly) menu.AppendItem(0, Item(ID_NOTE_SAVE, "&Save", Artwork::NoteSave, 15, 16, 14));
  menu.AppendItem(0, Item(ID_NOTE_HIDE, "&Hide", Artwork::ButtonCancel, 13, 13, 14));
  menu.AppendItem(0, Item(ID_NOTE_DESTROY, "&Destroy", Artwork::NoteDestroy, 15, 16, 14));
}

}  // namespace

std::unique_ptr<OwnerMenuModel> BuildNoteMenu(const NoteMenuState& state) {
  // The sample note gets no menu at all, so callers must handle a null result.
  if (state.sample) return nullptr;
  const bool readOnly = (state.flags & NOTE_READONLY) != 0;
  auto menu = std::make_unique<OwnerMenuModel>();
  // One selected object replaces the whole options menu with the short file menu.
  if (state.selection == NoteSelection::OneObject)
    BuildObjectMenu(*menu, state, readOnly);
  else
    BuildOptionsMenu(*menu, state, readOnly);
  return menu;
}

std::unique_ptr<OwnerMenuModel> BuildPriorityMenu(ColorRef frameColor) {
  auto menu = std::make_unique<OwnerMenuModel>();
  // The priority menu has fixed grey colours; only its banner follows the frame colour.
  menu->m_crBackground = kMenuGrey;
  menu->m_crGutter = kMenuGrey;
  menu->m_crSeparator = 0x808080;
  menu->AppendTitle(0, Banner("Priority", frameColor));
  menu->AppendItem(
      0, COwnerMenuItem(ID_PRIORITY_LOWEST, "&Lowest", ImageRef{Artwork::CaptionPriorityLow, {}}, 16, 16, 16));
  menu->AppendItem(
      0, COwnerMenuItem(ID_PRIORITY_NORMAL, "&Normal", ImageRef{Artwork::CaptionPriorityNormal, {}}, 16, 16, 16));
  menu->AppendItem(
      0, COwnerMenuItem(ID_PRIORITY_HIGHEST, "&Highest", ImageRef{Artwork::CaptionPriorityHigh, {}}, 16, 16, 16));
  return menu;
}

std::unique_ptr<OwnerMenuModel> BuildSmileyMenu() {
  auto menu = std::make_unique<OwnerMenuModel>();
  // A chosen smiley shows only as its raised box.
  menu->m_crHighlight = kSysMenu;
  menu->m_crHighlightFrame = kSysMenu;
  menu->m_crGutter = kSysMenu;
  menu->m_nGutterWidth = 18;
  constexpr int kPerColumn = 8;
  for (unsigned id = ID_SMILEY_FIRST; id <= ID_SMILEY_LAST; ++id) {
    // The smiley artwork is taken to run in the same order as the ids: for example,
    // ID_SMILEY_FIRST + 3 gets Artwork::SmileyFirst + 3.
    auto art = static_cast<Artwork>(static_cast<int>(Artwork::SmileyFirst) + static_cast<int>(id - ID_SMILEY_FIRST));
    COwnerMenuItem item(id, "", ImageRef{art, {}}, 18, 18, 18);
    item.m_nMargin = 2;
    // Only the item at offset 8 gets a break, so the first eight items fill column one and every
    // later item goes into the second column.
    menu->AppendItem(id - ID_SMILEY_FIRST == kPerColumn ? MF_MENUBREAK : 0, std::move(item));
  }
  return menu;
}

}  // namespace ostrel
