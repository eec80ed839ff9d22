// The owner-drawn menu's records, layout and drawing decisions.
#include "console/core/controls/ownermenu.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace ostrel {

COwnerMenuItem::COwnerMenuItem(unsigned id, std::string text, int height)
    : m_nID(id), m_strText(std::move(text)), m_nHeight(height) {}

COwnerMenuItem::COwnerMenuItem(unsigned id, std::string text, ImageRef image, int imageWidth, int imageHeight,
                               int height)
    : m_nID(id),
      m_strText(std::move(text)),
      m_bImage(true),
      m_image(std::move(image)),
      m_nImageWidth(imageWidth),
      m_nImageHeight(imageHeight),
      m_nHeight(height) {}

COwnerMenuTitle::COwnerMenuTitle(int width, std::string text, ColorRef from, ColorRef to, ColorRef textColor)
    : m_nWidth(width), m_strText(std::move(text)), m_crFrom(from), m_crTo(to), m_crText(textColor) {}

// ---- The model -----------------------------------------------------------------

void OwnerMenuModel::Append(OwnerMenuEntry entry) {
  // Only the first item or submenu item after a title gets MF_MENUBREAK, so that is where
  // LayOutMenu starts the column beside the banner. Titles and separators are pushed without
  // passing through here, so a separator between a title and its first item leaves the flag
  // pending.
  if (entry.Item() && m_bTitlePending) {
    m_bTitlePending = false;
    entry.flags |= MF_MENUBREAK;
  }
  entries_.push_back(std::move(entry));
}

void OwnerMenuModel::AppendItem(unsigned flags, COwnerMenuItem item) {
  Append(OwnerMenuEntry{std::move(item), flags, nullptr});
}

void OwnerMenuModel::AppendTitle(unsigned flags, COwnerMenuTitle title) {
  // The title keeps only the flags it is given; the break goes on the item that follows it.
  m_bTitlePending = true;
  entries_.push_back(OwnerMenuEntry{std::move(title), flags, nullptr});
}

void OwnerMenuModel::AppendSeparator(unsigned flags, COwnerMenuSeparator separator) {
  entries_.push_back(OwnerMenuEntry{separator, flags, nullptr});
}

void OwnerMenuModel::AppendPopup(unsigned flags, std::unique_ptr<OwnerMenuModel> submenu, COwnerMenuItem item) {
  Append(OwnerMenuEntry{std::move(item), flags, std::move(submenu)});
}

// Depth first: a submenu's own entries are searched before its item is tested. A submenu's item is
// never returned, so CheckMenuItem and EnableMenuItem cannot reach it. With duplicate ids, the
// first in entry order wins.
OwnerMenuEntry* OwnerMenuModel::Find(unsigned id) {
  for (auto& entry : entries_) {
    if (entry.popup)
      if (auto* inner = entry.popup->Find(id)) return inner;
    if (auto* item = entry.Item(); item && !entry.popup && item->m_nID == id) return &entry;
  }
  return nullptr;
}

void OwnerMenuModel::CheckMenuItem(unsigned id, bool checked) {
  // An unknown id changes nothing.
  if (auto* entry = Find(id)) entry->flags = checked ? entry->flags | MF_CHECKED : entry->flags & ~MF_CHECKED;
}

void OwnerMenuModel::EnableMenuItem(unsigned id, bool enabled) {
  if (auto* entry = Find(id)) entry->flags = enabled ? entry->flags & ~MF_GRAYED : entry->flags | MF_GRAYED;
}

// ---- Measuring and laying out ----------------------------------------------

namespace {

// Gutter width plus two margins plus two pixels: with the defaults 16 and 4, 16 + 8 + 2 = 26.
int GutterColumnWidth(const OwnerMenuModel& menu, int margin) { return menu.m_nGutterWidth + 2 * margin + 2; }

}  // namespace

Size MeasureEntry(const OwnerMenuModel& menu, const OwnerMenuEntry& entry, int textWidth) {
  if (auto* title = entry.Title()) return {title->m_nWidth, 0};
  if (auto* separator = entry.Separator()) return {0, separator->m_nHeight};
  const COwnerMenuItem& item = *entry.Item();
  // Example with a text width of 60, margin 4 and the gutter on: 60 + 8 + 26 = 94. A submenu's
  // item adds 12 for 106. The height is m_nHeight 16 + 8 + 2 = 26.
  int width = textWidth + 2 * item.m_nMargin;
  if (menu.m_bGutter) width += GutterColumnWidth(menu, item.m_nMargin);
  if (entry.popup) width += kSubmenuArrowWidth;
  return {width, item.m_nHeight + 2 * item.m_nMargin + 2};
}

OwnerMenuLayout LayOutMenu(const OwnerMenuModel& menu, const std::vector<int>& textWidths) {
  const auto& entries = menu.Entries();
  OwnerMenuLayout layout;
  std::vector<Size> sizes;
  std::vector<int> columnWidth, columnHeight;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    sizes.push_back(MeasureEntry(menu, entries[i], i < textWidths.size() ? textWidths[i] : 0));
    // An entry at index 0 that carries MF_MENUBREAK still opens only one column, because both
    // tests lead to the same push.
    if (columnWidth.empty() || (entries[i].flags & MF_MENUBREAK)) {
      columnWidth.push_back(0);
      columnHeight.push_back(0);
    }
    layout.columns.push_back(static_cast<int>(columnWidth.size()) - 1);
    // Each column is as wide as its widest entry and as tall as the sum of its entries' heights.
    columnWidth.back() = std::max(columnWidth.back(), sizes.back().width);
    columnHeight.back() += sizes.back().height;
  }
  // Every column takes the tallest column's height, so a banner runs the full height of the menu.
  int height = columnHeight.empty() ? 0 : *std::max_element(columnHeight.begin(), columnHeight.end());
  int x = kMenuBorder;
  // Columns are packed left to right from the frame; x ends at the right edge of the last column.
  for (int w : columnWidth) {
    layout.columnRects.push_back(Rect::At(x, kMenuBorder, w, height));
    x += w;
  }
  std::vector<int> y(columnWidth.size(), kMenuBorder);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Rect& column = layout.columnRects[static_cast<std::size_t>(layout.columns[i])];
    int& top = y[static_cast<std::size_t>(layout.columns[i])];
    // A title sits at its column's left with its own width and the full column height, and it does
    // not move the column's running top.
    if (entries[i].Title()) {
      layout.rects.push_back(Rect{column.left, column.top, column.left + sizes[i].width, column.bottom});
    } else {
      // Items and separators take the column's full width and stack downwards.
      layout.rects.push_back(Rect{column.left, top, column.right, top + sizes[i].height});
      top += sizes[i].height;
    }
  }
  // Example: two columns 26 and 100 wide, the tallest 80 high: {2 + 126 + 2, 80 + 4} = {130, 84}.
  layout.size = {x + kMenuBorder, height + 2 * kMenuBorder};
  return layout;
}

int EntryAt(const OwnerMenuLayout& layout, Point p) {
  // The first rectangle that contains the point wins. A point on the frame or below a shorter
  // column gives -1.
  for (std::size_t i = 0; i < layout.rects.size(); ++i)
    if (layout.rects[i].Contains(p)) return static_cast<int>(i);
  return -1;
}

// ---- Drawing decisions -------------------------------------------------------

Size ImageBoxSize(int gutterColumnWidth, int itemHeight, int margin) {
  // Example: a column 26 wide, an item 26 high and margin 4: 26 - 4 - 2 - 2 = 18 each way.
  return {gutterColumnWidth - margin - margin / 2 - 2, itemHeight - margin - margin / 2 - 2};
}

Rect PlaceImageInBox(Size image, Size box) {
  // If either side is too large, the image is stretched to the whole box, and its aspect ratio is
  // not kept.
  if (image.width > box.width || image.height > box.height) return Rect::At(0, 0, box.width, box.height);
  // The +1 puts an odd leftover pixel on the top and left: a 15-pixel image in an 18-pixel box
  // starts at (18 - 15 + 1) / 2 = 2.
  return Rect::At((box.width - image.width + 1) / 2, (box.height - image.height + 1) / 2, image.width, image.height);
}

namespace {

// The gutter column at the item's left, and the image in its box.
void LookOfGutter(const OwnerMenuModel& menu, const OwnerMenuEntry& entry, bool selected, ItemLook& look) {
  const COwnerMenuItem& item = *entry.Item();
  const Rect& r = look.item;
  int m = item.m_nMargin;
  int columnWidth = GutterColumnWidth(menu, m);
  look.gutter = true;
  look.gutterColumn = Rect::At(r.left, r.top, columnWidth, r.Height());
  look.gutterFill = selected ? menu.m_crHighlight : menu.m_crGutter;
  // Without an image, the whole gutter column becomes the check area, and the tick is shown only
  // when the entry is checked.
  if (!item.m_bImage) {
    look.checkMark = entry.Checked();
    look.checkArea = look.gutterColumn;
    return;
  }
  look.image = true;
  Size box = ImageBoxSize(columnWidth, r.Height(), m);
  // The area is inset m/2 + 1 from the item. For a 26-pixel item with margin 4, it starts 3 pixels
  // in and is 26 - 5 = 21 pixels square.
  look.imageArea = Rect::At(r.left + m / 2 + 1, r.top + m / 2 + 1, columnWidth - m - 1, r.Height() - m - 1);
  look.imageAreaFill = menu.m_crGutter;
  // The box is centred in the area; the image in the box.
  Rect inBox = PlaceImageInBox({item.m_nImageWidth, item.m_nImageHeight}, box);
  // Centring an 18-pixel box in the 21-pixel area gives an offset of (21 - 18) / 2 = 1.
  int boxLeft = look.imageArea.left + (look.imageArea.Width() - box.width) / 2;
  int boxTop = look.imageArea.top + (look.imageArea.Height() - box.height) / 2;
  look.imageTarget = Rect::At(boxLeft + inBox.left, boxTop + inBox.top, inBox.Width(), inBox.Height());
  look.boxFrame = Rect::At(r.left + m / 2, r.top + m / 2, columnWidth - m, r.Height() - m);
  // Checked wins over selected: both edges take the highlight frame colour.
  if (entry.Checked()) {
    look.boxTopLeft = look.boxBottomRight = menu.m_crHighlightFrame;
  } else if (selected) {
    look.boxTopLeft = 0xE0E0E0;  // a raised box
    look.boxBottomRight = 0x7F7F7F;
  } else {
    // When neither checked nor selected, the frame matches the gutter, so no box shows.
    look.boxTopLeft = look.boxBottomRight = menu.m_crGutter;
  }
}

}  // namespace

ItemLook LookOfItem(const OwnerMenuModel& menu, const OwnerMenuEntry& entry, Rect item, bool selected) {
  ItemLook look;
  look.item = item;
  // Only items may be passed: a title or separator would make this dereference null.
  const COwnerMenuItem& record = *entry.Item();
  int m = record.m_nMargin;
  look.textArea = item;
  if (menu.m_bGutter) {
    LookOfGutter(menu, entry, selected, look);
    // The text area starts at gutter width + 2m + 1, one pixel left of the gutter column's right
    // edge (gutter width + 2m + 2).
    look.textArea.left = item.left + menu.m_nGutterWidth + 2 * m + 1;
  }
  look.textFill = selected ? menu.m_crHighlight : menu.m_crBackground;
  if (!entry.Enabled())
    look.textColor = selected ? menu.m_crGrayHighlightText : menu.m_crGrayText;
  else
    look.textColor = selected ? menu.m_crHighlightText : menu.m_crText;
  look.textRect = look.textArea;
  look.textRect.left += m - 1;
  // Bold needs a non-zero default id equal to this item's id; a submenu's item is never bold.
  look.bold = menu.DefaultItem() != 0 && record.m_nID == menu.DefaultItem() && !entry.popup;
  if (entry.popup) {
    look.arrow = true;
    // The arrow takes the item's rightmost 12 pixels, which are also cut from the text rectangle.
    look.arrowArea = Rect{item.right - kSubmenuArrowWidth, item.top, item.right, item.bottom};
    look.textRect.right -= kSubmenuArrowWidth;
  }
  look.selectionFrame = selected;
  look.selectionFrameColor = menu.m_crHighlightFrame;
  return look;
}

namespace {

// The cast truncates towards zero before clamping, so 254.9 gives 254.
int Channel(double value) { return std::clamp(static_cast<int>(value), 0, 255); }

}  // namespace

std::vector<ColorRef> BannerRowColors(ColorRef from, ColorRef to, int height) {
  std::vector<ColorRef> rows;
  // A zero or negative height gives no rows.
  if (height <= 0) return rows;
  double r = RedOf(from), g = GreenOf(from), b = BlueOf(from);
  // Per-row step: a red channel going from 0 to 100 over a height of 4 moves by 25.
  double dr = double(RedOf(to) - RedOf(from)) / height;
  double dg = double(GreenOf(to) - GreenOf(from)) / height;
  double db = double(BlueOf(to) - BlueOf(from)) / height;
  rows.resize(static_cast<std::size_t>(height));
  // The first step lies just below the bottom row, so the rows run from one
  // step above `from` at the bottom to `to` at the top.
  for (int row = height - 1; row >= 0; --row) {
    r += dr;
    g += dg;
    b += db;
    // Each channel is truncated when stored, while the running value keeps its fraction.
    rows[static_cast<std::size_t>(row)] = MakeColorRef(Channel(r), Channel(g), Channel(b));
  }
  return rows;
}

Point BannerTextOrigin(Rect banner, int textHeight) {
  // The rotated text's height runs across the banner. A banner 15 wide with a text height of 16
  // gives left + (-1) / 2 = left, since the division truncates towards zero.
  return {banner.left + (banner.Width() - textHeight) / 2, banner.bottom - 2};
}

// ---- Keyboard ------------------------------------------------------------------

int NextSelectable(const OwnerMenuModel& menu, int from, int step) {
  const auto& entries = menu.Entries();
  int n = static_cast<int>(entries.size());
  if (n == 0) return -1;
  // From -1, the start sits just outside the list, so the first step lands on index 0 going down
  // or on n - 1 going up.
  int i = from < 0 ? (step > 0 ? -1 : n) : from;
  // At most n tries, so the starting entry is tested last; it is returned when it is the only
  // selectable one.
  for (int tries = 0; tries < n; ++tries) {
    // The double modulo keeps negative steps in range: i = 0, step -1, n = 5 gives 4.
    i = ((i + step) % n + n) % n;
    if (entries[static_cast<std::size_t>(i)].Selectable()) return i;
  }
  return -1;
}

int ColumnNeighbour(const OwnerMenuModel& menu, const OwnerMenuLayout& layout, int from, int step) {
  if (from < 0 || static_cast<std::size_t>(from) >= layout.rects.size()) return -1;
  const auto& entries = menu.Entries();
  // When the target column does not exist, no entry matches and the result is -1.
  int column = layout.columns[static_cast<std::size_t>(from)] + step;
  int middle = (layout.rects[static_cast<std::size_t>(from)].top + layout.rects[static_cast<std::size_t>(from)].bottom) / 2;
  int best = -1, bestDistance = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (layout.columns[i] != column || !entries[i].Selectable()) continue;
    // Entries are compared by their vertical midpoints. The strict < keeps the earlier entry on a
    // tie.
    int distance = std::abs((layout.rects[i].top + layout.rects[i].bottom) / 2 - middle);
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

char MnemonicOf(const std::string& text) {
  // The loop stops one short of the end, so a trailing '&' gives no mnemonic.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    // Only the first mnemonic in the text counts.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

MnemonicMatch MatchMnemonic(const OwnerMenuModel& menu, char key, int current) {
  key = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  const auto& entries = menu.Entries();
  std::vector<int> matches;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (auto* item = entries[i].Item(); item && key != 0 && MnemonicOf(item->m_strText) == key)
      matches.push_back(static_cast<int>(i));
  if (matches.empty()) return {};
  // A single disabled match is still returned as the selection, but with choose false.
  if (matches.size() == 1) return {matches[0], entries[static_cast<std::size_t>(matches[0])].Enabled()};
  // The matches are in ascending order; the next one after current is taken, wrapping to the
  // first. From -1 the first is taken. With several matches, nothing is chosen.
  auto next = std::upper_bound(matches.begin(), matches.end(), current);
  return {next == matches.end() ? matches.front() : *next, false};
}

// ---- Placement -------------------------------------------------------------------

Point PlaceMenu(Point at, Size size, Rect screen, bool rightAlign) {
  int x = rightAlign ? at.x - size.width : at.x;
  // Example: at.x 500, width 200, screen right 600: 700 > 600, so x = 300. A flip past the left
  // edge is clamped just below.
  if (x + size.width > screen.right) x = at.x - size.width;
  if (x < screen.left) x = screen.left;
  int y = at.y;
  // The vertical flip follows the same rule: the menu's bottom goes to the point.
  if (y + size.height > screen.bottom) y = at.y - size.height;
  if (y < screen.top) y = screen.top;
  return {x, y};
}

Point PlaceSubmenu(Rect item, Size size, Rect screen) {
  int x = item.right;
  // Opening to the left is clamped at the screen's left edge.
  if (x + size.width > screen.right) x = std::max(screen.left, item.left - size.width);
  // Entries start kMenuBorder pixels into the window, so this puts the first entry level with the
  // item.
  int y = item.top - kMenuBorder;
  // A menu that would pass the bottom is lifted until its bottom meets the screen's bottom, but
  // never above the screen's top.
  if (y + size.height > screen.bottom) y = std::max(screen.top, screen.bottom - size.height);
  return {x, y};
}

}  // namespace ostrel
