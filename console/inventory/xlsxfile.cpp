// Writing a worksheet model as .xlsx with libxlsxwriter, row by row. The
// workbook goes to a temporary name in the same folder and is renamed into
// place only once it is complete.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "console/inventory/xlsxfile.h"
#include "platform/atomicfile.h"

namespace ostrel {
namespace {

// Excel writes colours as 0xRRGGBB; the console keeps 0x00BBGGRR.
lxw_color_t ToXlsxColor(ColorRef c) {
  return static_cast<lxw_color_t>(RedOf(c)) << 16 | static_cast<lxw_color_t>(GreenOf(c)) << 8 |
         static_cast<lxw_color_t>(BlueOf(c));
}

// One format per look (bold, colour, merged), made once.
class Formats {
 public:
  explicit Formats(lxw_workbook* book) : book_(book) {}
  lxw_format* get(const SheetCell* cell, bool merged) {
    bool bold = cell && cell->bold;
    std::optional<ColorRef> color = cell ? cell->color : std::nullopt;
    if (!bold && !color && !merged) return nullptr;
    auto key = std::make_tuple(bold, color ? *color : 0xFFFFFFFFu, merged);
    auto it = formats_.find(key);
    if (it != formats_.end()) return it->second;
    lxw_format* f = workbook_add_format(book_);
    if (bold) format_set_bold(f);
    if (color) format_set_font_color(f, ToXlsxColor(*color));
    if (merged) {
      format_set_align(f, LXW_ALIGN_CENTER);
      format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    }
    formats_[key] = f;
    return f;
  }

 private:
  lxw_workbook* book_;
  std::map<std::tuple<bool, ColorRef, bool>, lxw_format*> formats_;
};

// A cell holds at most this many characters; a longer text (a product on
// thousands of machines, a long report value) is cut there rather than
// failing the whole workbook.
constexpr std::size_t kMaxCellCharacters = 32767;

std::string CutToCellSize(const std::string& utf8) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    if (starts && ++characters > kMaxCellCharacters) return utf8.substr(0, i);
  }
  return utf8;
}

// Writes one cell; a blank cell only when it has a look of its own.
lxw_error WriteCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const SheetCell* cell, lxw_format* f) {
  if (cell && cell->number) return worksheet_write_number(ws, row, col, *cell->number, f);
  // Always a string: text from other machines must never become a formula.
  if (cell && !cell->text.empty()) {
    if (cell->text.size() <= kMaxCellCharacters) return worksheet_write_string(ws, row, col, cell->text.c_str(), f);
    return worksheet_write_string(ws, row, col, CutToCellSize(cell->text).c_str(), f);
  }
  return f ? worksheet_write_blank(ws, row, col, f) : LXW_NO_ERROR;
}

}  // namespace

std::optional<std::string> WriteXlsx(const SheetModel& sheet, const std::string& path) {
  // A fresh private file of our own beside the target, which the library
  // then writes; nobody else can have put a link under its name.
  std::string temp;
  int fd = CreateTemporaryFile(path, &temp);
  if (fd < 0) return std::strerror(errno);
  // The workbook is a document like any other the user saves: its mode
  // follows the umask, not the temporary file's private 0600.
  const int chmodFailed = ::fchmod(fd, DocumentMode()) != 0 ? errno : 0;
  ::close(fd);
  if (chmodFailed) {
    ::unlink(temp.c_str());
    return std::strerror(chmodFailed);
  }
  // Rows go out one after the other as they are written, which keeps the
  // write fast and its memory flat; so every row is written whole, in order.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(temp.c_str(), &options);
  if (!book) {
    ::unlink(temp.c_str());
    return "the workbook could not be made";
  }
  lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
  Formats formats(book);
  std::vector<SheetMerge> merges = sheet.Merges();
  std::sort(merges.begin(), merges.end(), [](const SheetMerge& a, const SheetMerge& b) {
    return std::tie(a.firstRow, a.firstColumn) < std::tie(b.firstRow, b.firstColumn);
  });
  auto next = merges.begin();
  std::vector<SheetMerge> open;  // the merged blocks the row crosses
  lxw_error err = LXW_NO_ERROR;
  for (int r = 1; r <= sheet.LastRow() && err == LXW_NO_ERROR; ++r) {
    const lxw_row_t row = static_cast<lxw_row_t>(r - 1);
    std::erase_if(open, [r](const SheetMerge& m) { return m.lastRow < r; });
    for (; next != merges.end() && next->firstRow == r; ++next) {
      // The block is marked without a look, so that nothing is written into
      // the rows below yet; its cells get their look as their rows come.
      err = worksheet_merge_range(ws, row, static_cast<lxw_col_t>(next->firstColumn - 1),
                                  static_cast<lxw_row_t>(next->lastRow - 1),
                                  static_cast<lxw_col_t>(next->lastColumn - 1), "", nullptr);
      open.push_back(*next);
    }
    for (int c = 1; c <= sheet.LastColumn(r) && err == LXW_NO_ERROR; ++c) {
      if (sheet.InMerge(r, c)) continue;
      const SheetCell* cell = sheet.Cell(r, c);
      err = WriteCell(ws, row, static_cast<lxw_col_t>(c - 1), cell, formats.get(cell, false));
    }
    // A merged block shows its first cell; the others are blank in its look,
    // as merging does in a spreadsheet program.
    for (const SheetMerge& m : open) {
      const SheetCell* first = sheet.Cell(m.firstRow, m.firstColumn);
      lxw_format* f = formats.get(first, true);
      for (int c = m.firstColumn; c <= m.lastColumn && err == LXW_NO_ERROR; ++c) {
        const bool isFirst = r == m.firstRow && c == m.firstColumn;
        err = WriteCell(ws, row, static_cast<lxw_col_t>(c - 1), isFirst ? first : nullptr, f);
      }
    }
  }
  lxw_error closed = workbook_close(book);
  if (err == LXW_NO_ERROR) err = closed;
  if (err != LXW_NO_ERROR) {
    ::unlink(temp.c_str());
    return lxw_strerror(err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    return why;
  }
  return std::nullopt;
}

}  // namespace ostrel
