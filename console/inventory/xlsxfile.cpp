// Writing a worksheet model as .xlsx with libxlsxwriter: every cell outside
// the merged blocks first, then each block with its first cell. The workbook goes to a temporary name in the
// same folder and is renamed into place only once it is complete.
#include <stdio.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "console/inventory/sheetmodel.h"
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

}  // namespace

std::optional<std::string> WriteXlsx(const SheetModel& sheet, const std::string& path) {
  auto slash = path.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                     std::string(kTempPrefix) + "export-" + std::to_string(::getpid()) + ".xlsx";
  lxw_workbook* book = workbook_new(temp.c_str());
  if (!book) return "the workbook could not be made";
  lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
  Formats formats(book);
  lxw_error err = LXW_NO_ERROR;
  for (int r = 1; r <= sheet.LastRow() && err == LXW_NO_ERROR; ++r) {
    for (int c = 1; c <= sheet.LastColumn(r) && err == LXW_NO_ERROR; ++c) {
      // A merged block is written whole below, its first cell with it.
      if (sheet.InMerge(r, c)) continue;
      const SheetCell& cell = *sheet.Cell(r, c);
      lxw_row_t row = static_cast<lxw_row_t>(r - 1);
      lxw_col_t col = static_cast<lxw_col_t>(c - 1);
      lxw_format* f = formats.get(&cell, false);
      if (cell.number) {
        err = worksheet_write_number(ws, row, col, *cell.number, f);
      } else if (!cell.text.empty()) {
        // Always a string: text from other machines must never become a formula.
        err = worksheet_write_string(ws, row, col, cell.text.c_str(), f);
      } else if (f) {
        err = worksheet_write_blank(ws, row, col, f);
      }
    }
  }
  for (const SheetMerge& m : sheet.Merges()) {
    if (err != LXW_NO_ERROR) break;
    // A merged block shows its first cell; the others are left blank, as
    // merging does in a spreadsheet program.
    const SheetCell* first = sheet.Cell(m.firstRow, m.firstColumn);
    lxw_format* f = formats.get(first, true);
    lxw_row_t row = static_cast<lxw_row_t>(m.firstRow - 1);
    lxw_col_t col = static_cast<lxw_col_t>(m.firstColumn - 1);
    bool number = first && first->number;
    err = worksheet_merge_range(ws, row, col, static_cast<lxw_row_t>(m.lastRow - 1),
                                static_cast<lxw_col_t>(m.lastColumn - 1), number || !first ? "" : first->text.c_str(), f);
    if (err == LXW_NO_ERROR && number) err = worksheet_write_number(ws, row, col, *first->number, f);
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
