"""Prints what a workbook holds, as a test compares it: the sheet's name,
then one line per cell with a value ("A1 s text", "B2 n 5", with " bold"
and " color=RRGGBB" when set), then one line per merged block."""

import sys

from openpyxl import load_workbook

book = load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print(f"sheets {','.join(book.sheetnames)}")
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        kind = "n" if isinstance(cell.value, (int, float)) else "s"
        value = cell.value if kind == "s" else f"{cell.value:g}"
        line = f"{cell.coordinate} {kind} {value}"
        if cell.font.b:
            line += " bold"
        color = cell.font.color
        rgb = color.rgb if color is not None and isinstance(color.rgb, str) else None  # a theme colour has none
        if rgb not in (None, "FF000000"):
            line += f" color={rgb[-6:]}"
        print(line)
for block in sorted(str(r) for r in sheet.merged_cells.ranges):
    print(f"merge {block}")
