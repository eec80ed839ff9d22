// The console's own popup menu as plain data and decisions: the item records
// (text items with an optional gutter image, title banners, separators,
// submenus), the menu's look settings, and everything the window over it
// decides without drawing: item sizes, the columns, the gutter and image box,
// the colours of each state, the banner's per-row gradient, hit testing,
// keyboard moves and mnemonics, and where a menu opens on the screen.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/core/controls/artwork.h"
#include "console/core/colorref.h"
#include "console/core/controls/geometry.h"

namespace ostrel {

// Flags of the Append calls.
inline constexpr unsigned MF_GRAYED = 0x1;      // disabled: drawn grey, cannot be chosen
inline constexpr unsigned MF_CHECKED = 0x8;     // shown checked
inline constexpr unsigned MF_MENUBREAK = 0x40;  // starts a new column

// One colour of an image replaced by another when the image is loaded
// (the "to" side may be a SystemColor, such as the menu's colour).
struct ColorSubstitution {
  ColorRef from = 0;
  ColorRef to = 0;
};

// An image of the artwork with the colour substitutions it is loaded with.
struct ImageRef {
  Artwork art = Artwork::AppIcon;
  std::vector<ColorSubstitution> colorMap;
};

struct COwnerMenuItem {
  // A text item without an image.
  COwnerMenuItem(unsigned id, std::string text, int height);
  // A text item with an image in the gutter, drawn at the given size.
  COwnerMenuItem(unsigned id, std::string text, ImageRef image, int imageWidth, int imageHeight, int height);

  unsigned m_nID = 0;
  std::string m_strText;  // UTF-8; "&" marks the mnemonic, "&&" is one "&"
  bool m_bImage = false;
  ImageRef m_image;
  int m_nImageWidth = 0;
  int m_nImageHeight = 0;
  int m_nHeight = 0;  // height of the content; the item is this + 2 margins + 2
  int m_nMargin = 4;
};

struct COwnerMenuTitle {
  COwnerMenuTitle(int width, std::string text, ColorRef from, ColorRef to, ColorRef textColor);

  int m_nWidth = 15;
  std::string m_strText;
  ColorRef m_crFrom = 0;  // gradient at the bottom of the banner
  ColorRef m_crTo = 0;    // gradient at the top
  ColorRef m_crText = 0xFFFFFF;
};
// The banner's bold face, reading upwards, with a cell 16 pixels high.
inline constexpr char kBannerFontFace[] = "Arial";
inline constexpr int kBannerFontHeight = 16;

struct COwnerMenuSeparator {
  COwnerMenuSeparator() = default;
  explicit COwnerMenuSeparator(int height) : m_nHeight(height) {}
  int m_nHeight = 2;
};

class OwnerMenuModel;

// One appended record with its flags; a submenu's record owns the submenu.
struct OwnerMenuEntry {
  std::variant<COwnerMenuItem, COwnerMenuTitle, COwnerMenuSeparator> record;
  unsigned flags = 0;
  std::unique_ptr<OwnerMenuModel> popup;  // set for a submenu's item only

  const COwnerMenuItem* Item() const { return std::get_if<COwnerMenuItem>(&record); }
  const COwnerMenuTitle* Title() const { return std::get_if<COwnerMenuTitle>(&record); }
  const COwnerMenuSeparator* Separator() const { return std::get_if<COwnerMenuSeparator>(&record); }
  bool Enabled() const { return (flags & MF_GRAYED) == 0; }
  bool Checked() const { return (flags & MF_CHECKED) != 0; }
  // Items and submenus can be selected; titles and separators cannot.
  bool Selectable() const { return Item() != nullptr; }
};

// A menu: its look and its records in order. Callers change the look members
// between construction and showing, as they need.
class OwnerMenuModel {
 public:
  bool m_bGutter = true;
  int m_nGutterWidth = 16;
  bool m_bTitlePending = false;  // the next item starts a new column
  ColorRef m_crBackground = kSysMenu;
  ColorRef m_crText = 0x000000;
  ColorRef m_crHighlight = 0xFF0000;
  ColorRef m_crHighlightFrame = 0x000000;
  ColorRef m_crHighlightText = 0xFFFFFF;
  ColorRef m_crGutter = kSysMenu;
  ColorRef m_crGrayText = 0xD6D6D6;
  ColorRef m_crGrayHighlightText = 0xC0C0C0;
  ColorRef m_crSeparator = 0xE0E0E0;

  void SetGutter(bool on) { m_bGutter = on; }
  // Each Append takes the record; the first item after a title starts the
  // column beside the banner.
  void AppendItem(unsigned flags, COwnerMenuItem item);
  void AppendTitle(unsigned flags, COwnerMenuTitle title);
  void AppendSeparator(unsigned flags, COwnerMenuSeparator separator = COwnerMenuSeparator());
  void AppendPopup(unsigned flags, std::unique_ptr<OwnerMenuModel> submenu, COwnerMenuItem item);

  // The item with this command id, here or in a submenu, is checked/enabled.
  void CheckMenuItem(unsigned id, bool checked);
  void EnableMenuItem(unsigned id, bool enabled);
  // The item drawn bold; 0 for none.
  void SetDefaultItem(unsigned id) { defaultId_ = id; }
  unsigned DefaultItem() const { return defaultId_; }

  const std::vector<OwnerMenuEntry>& Entries() const { return entries_; }
  int GetMenuItemCount() const { return static_cast<int>(entries_.size()); }

 private:
  void Append(OwnerMenuEntry entry);
  OwnerMenuEntry* Find(unsigned id);

  std::vector<OwnerMenuEntry> entries_;
  unsigned defaultId_ = 0;
};

// ---- Measuring and laying out ----------------------------------------------

// The menu window's frame: a dark line and a line of background on each side.
inline constexpr int kMenuBorder = 2;
// Room at the right of a submenu's item for its arrow.
inline constexpr int kSubmenuArrowWidth = 12;

// The size of one record: a title is its banner's width and no height (the
// banner runs down the whole column); a separator its height; an item its
// text (as measured in the menu's font, "&" and tabs taken into account) with
// the margins, and the gutter column when the gutter is on.
Size MeasureEntry(const OwnerMenuModel& menu, const OwnerMenuEntry& entry, int textWidth);

struct OwnerMenuLayout {
  Size size;                    // the whole window, frame included
  std::vector<Rect> rects;      // per entry; a title's runs the column's height
  std::vector<int> columns;     // per entry, from 0
  std::vector<Rect> columnRects;
};

// Places the records in columns: a column ends where an entry carries
// MF_MENUBREAK; every item is as wide as the widest of its column.
// textWidths holds one width per entry (0 for titles and separators).
OwnerMenuLayout LayOutMenu(const OwnerMenuModel& menu, const std::vector<int>& textWidths);

// The entry under a point of the window; -1 for none.
int EntryAt(const OwnerMenuLayout& layout, Point p);

// ---- Drawing decisions -------------------------------------------------------

// Everything the window paints for one item in one state.
struct ItemLook {
  Rect item;
  Rect textArea;       // filled with textFill
  ColorRef textFill = 0;
  Rect textRect;       // where the single line of text is drawn, centred vertically
  ColorRef textColor = 0;
  bool bold = false;   // the default item

  bool gutter = false;  // the gutter column is drawn
  Rect gutterColumn;
  ColorRef gutterFill = 0;

  bool image = false;   // the image is drawn (then the box below)
  Rect imageArea;       // filled with imageAreaFill
  ColorRef imageAreaFill = 0;
  Rect imageTarget;     // where the image goes: its own size, or stretched to the box
  Rect boxFrame;        // the 3-D rectangle around the image
  ColorRef boxTopLeft = 0;
  ColorRef boxBottomRight = 0;

  bool checkMark = false;  // checked without an image: a tick in the gutter
  Rect checkArea;
  bool arrow = false;      // a submenu's arrow at the right
  Rect arrowArea;

  bool selectionFrame = false;  // a one-pixel frame round the selected item
  ColorRef selectionFrameColor = 0;
};

ItemLook LookOfItem(const OwnerMenuModel& menu, const OwnerMenuEntry& entry, Rect item, bool selected);

// The image box of an item: the gutter column less the margins.
Size ImageBoxSize(int gutterColumnWidth, int itemHeight, int margin);
// Where an image of this size goes inside the box: unscaled and centred when
// it fits, else stretched to the whole box. Relative to the box.
Rect PlaceImageInBox(Size image, Size box);

// The banner's colour for each pixel row, the top row first: the colour
// starts at `from` below the bottom row and each channel moves by
// (to - from) / height per row, so the top row is `to`.
std::vector<ColorRef> BannerRowColors(ColorRef from, ColorRef to, int height);
// Where the rotated text starts (its baseline's left end, reading upwards):
// centred across the banner, 2 pixels above its bottom.
Point BannerTextOrigin(Rect banner, int textHeight);

// ---- Keyboard ------------------------------------------------------------------

// The next entry that can be selected going down (+1) or up (-1), round the
// end; from -1 the first or the last. -1 when there is none.
int NextSelectable(const OwnerMenuModel& menu, int from, int step);
// The selectable entry in the next column to the right (+1) or left (-1)
// nearest in height; -1 when there is no such column.
int ColumnNeighbour(const OwnerMenuModel& menu, const OwnerMenuLayout& layout, int from, int step);

// The mnemonic of a text in lower case ("&Quit" -> 'q'; "&&" is no mnemonic),
// or 0.
char MnemonicOf(const std::string& text);

struct MnemonicMatch {
  int index = -1;
  bool choose = false;  // the only match, and enabled: it is chosen at once
};
// A key pressed in an open menu: the one item with that mnemonic is chosen;
// among several the selection moves to the next after `current`.
MnemonicMatch MatchMnemonic(const OwnerMenuModel& menu, char key, int current);

// ---- Placement -------------------------------------------------------------------

// Where a menu of this size opens at a point: its top-left corner at the
// point (its top-right with rightAlign), turned to the other side of the
// point where it would pass the screen's right or bottom edge.
Point PlaceMenu(Point at, Size size, Rect screen, bool rightAlign);
// Where a submenu opens beside its item (screen coordinates): right of it,
// or left of it where the screen ends.
Point PlaceSubmenu(Rect item, Size size, Rect screen);

}  // namespace ostrel
