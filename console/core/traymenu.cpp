// The tray menu's model.
#include "console/core/traymenu.h"

#include <algorithm>
#include <array>

namespace ostrel {
namespace {

// Every tray image is drawn on light grey, which becomes the menu's colour.
ImageRef TrayImage(Artwork art) { return ImageRef{art, {{0xC0C0C0, kSysMenu}}}; }

// Row height of every item in the tray menu and its Show submenu.
constexpr int kItemHeight = 14;
constexpr int kTitleWidth = 15;
constexpr ColorRef kBannerFrom = 0xFFB7B7;

// A fixed entry: its text with an & mnemonic, command, artwork, and the image's width and height
// in pixels.
struct TrayEntry {
  const char* text;
  unsigned id;
  Artwork art;
  int width, height;
};

// Positions 1 to 4, then after "&Show" 6 and 7, then after the separator 9 to 11.
constexpr std::array kTop{
    TrayEntry{"Y&orewire", ID_YOREWIRE, Artwork::MenuYorewire, 16, 16},
    TrayEntry{"Vidad&ori", ID_TAVROLIX, Artwork::MenuTavrolix, 12, 16},
    TrayEntry{"&My Network", ID_MY_NETWORK, Artwork::MenuMyNetwork, 15, 14},
    TrayEntry{"&New Note", ID_NEW_NOTE, Artwork::MenuNewNote, 16, 16},
};
constexpr std::array kMiddle{
    TrayEntry{"Hide &All", ID_HIDE_ALL, Artwork::MenuHideAll, 15, 16},
    TrayEntry{"&Preferences", ID_PREFERENCES, Artwork::MenuPreferences, 15, 14},
};
constexpr std::array kBottom{
    TrayEntry{"&My System", ID_MY_SYSTEM, Artwork::MenuMySystem, 16, 16},
    TrayEntry{"&Query", ID_QUERY, Artwork::MenuQuery, 16, 16},
    TrayEntry{"&About", ID_ABOUT, Artwork::MenuAbout, 16, 16},
};

COwnerMenuItem ImageItem(const TrayEntry& e) {
  return COwnerMenuItem(e.id, e.text, TrayImage(e.art), e.width, e.height, kItemHeight);
}

template <std::size_t N>
void AppendAll(OwnerMenuModel& menu, const std::array<TrayEntry, N>& entries,
               const std::function<bool(unsigned)>& enabled) {
  // An entry gets MF_GRAYED when its command cannot run now, else flags 0.
  for (const TrayEntry& e : entries) menu.AppendItem(enabled(e.id) ? 0 : MF_GRAYED, ImageItem(e));
}

// Builds the submenu as a title, "All", a separator, then one item per hidden note in the order
// given. With no hidden notes, a greyed "None" item with command 0 stands there instead.
std::unique_ptr<OwnerMenuModel> BuildShowSubmenu(const std::vector<HiddenNote>& hiddenNotes,
                                                 const std::function<bool(unsigned)>& enabled) {
  auto show = std::make_unique<OwnerMenuModel>();
  SetTrayMenuLook(*show);
  show->AppendTitle(0, TrayMenuTitle("Show"));
  show->AppendItem(enabled(ID_SHOW_ALL) ? 0 : MF_GRAYED,
                   COwnerMenuItem(ID_SHOW_ALL, "&All", TrayImage(Artwork::MenuShowAll), 16, 16, kItemHeight));
  show->AppendSeparator(0, COwnerMenuSeparator(2));
  bool any = false;
  for (const HiddenNote& note : hiddenNotes) {
    show->AppendItem(enabled(HiddenNoteCommand(note.number)) ? 0 : MF_GRAYED, HiddenNoteItem(note));
    any = true;
  }
  if (!any) show->AppendItem(MF_GRAYED, COwnerMenuItem(0, "&None", kItemHeight));
  return show;
}

}  // namespace

// Only these six commands may serve as the double click's. Any other value, such as 0 or ID_QUIT
// (32777), gives New Note.
unsigned DefaultTrayCommand(long profileDefault) {
  constexpr std::array<unsigned, 6> kChoices{ID_NEW_NOTE, ID_HIDE_ALL, ID_MY_SYSTEM, ID_QUERY, ID_ABOUT, ID_MY_NETWORK};
  for (unsigned id : kChoices)
    if (profileDefault == static_cast<long>(id)) return id;
  return ID_NEW_NOTE;
}

void SetTrayMenuLook(OwnerMenuModel& menu) {
  menu.m_nGutterWidth = 14;
  menu.m_crSeparator = 0x808080;
  menu.m_crGrayText = 0xA8A8A8;
}

COwnerMenuTitle TrayMenuTitle(const char* text) {
  return COwnerMenuTitle(kTitleWidth, text, kBannerFrom, 0x000000, 0xFFFFFF);
}

COwnerMenuItem HiddenNoteItem(const HiddenNote& note) {
  // The note's icon: grey becomes the menu, yellow the note's own face.
  ImageRef image{Artwork::MenuNewNote, {{0xC0C0C0, kSysMenu}, {0x00FFFF, note.clientColor}}};
  // A title is the user's text: an "&" in it is shown, not taken as a mnemonic.
  std::string text;
  // Each ampersand is doubled: "Tom & Jerry" becomes "Tom && Jerry", which the menu shows with a
  // single "&".
  for (char c : note.title) text += c == '&' ? std::string("&&") : std::string(1, c);
  return COwnerMenuItem(HiddenNoteCommand(note.number), text, std::move(image), 16, 16, kItemHeight);
}

std::unique_ptr<OwnerMenuModel> BuildTrayMenuModel(const std::vector<HiddenNote>& hiddenNotes,
                                                   unsigned defaultCommand,
                                                   const std::function<bool(unsigned)>& enabled) {
  // An empty `enabled` counts as every command runnable, so the helpers below call isEnabled
  // without checking.
  auto isEnabled = [&enabled](unsigned id) { return !enabled || enabled(id); };
  auto menu = std::make_unique<OwnerMenuModel>();
  SetTrayMenuLook(*menu);
  menu->AppendTitle(0, TrayMenuTitle("Ostrel"));
  AppendAll(*menu, kTop, isEnabled);
  // The Show submenu comes right after the four entries of kTop and before kMiddle.
  menu->AppendPopup(0, BuildShowSubmenu(hiddenNotes, isEnabled),
                    COwnerMenuItem(0, "&Show", TrayImage(Artwork::MenuShow), 16, 16, kItemHeight));
  AppendAll(*menu, kMiddle, isEnabled);
  menu->AppendSeparator(0, COwnerMenuSeparator(2));
  AppendAll(*menu, kBottom, isEnabled);
  menu->AppendItem(isEnabled(ID_QUIT) ? 0 : MF_GRAYED, COwnerMenuItem(ID_QUIT, "&Quit", kItemHeight));
  menu->SetDefaultItem(defaultCommand);
  return menu;
}

std::optional<std::uint16_t> HiddenNoteNumber(unsigned id) {
  // The range spans 65536 ids, one for each uint16 number: 40005 gives 5, while 39999 or 105536
  // give none.
  if (id < ID_HIDDEN_NOTE_FIRST || id > ID_HIDDEN_NOTE_LAST) return std::nullopt;
  return static_cast<std::uint16_t>(id - ID_HIDDEN_NOTE_FIRST);
}

bool NoteCommandAvailable(unsigned id, bool hasNoteWindows) {
  // The optional tests as true whenever it holds a number, so note 0 (id 40000) counts as a note
  // command too.
  const bool noteCommand =
      HiddenNoteNumber(id) || id == ID_NEW_NOTE || id == ID_SHOW_ALL || id == ID_HIDE_ALL || id == ID_NOTES_TO_FRONT;
  // Without note windows only the note commands fail; every other command passes here.
  return hasNoteWindows || !noteCommand;
}

}  // namespace ostrel
