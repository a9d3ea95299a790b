#!/usr/bin/env python3
"""Reads a workbook with openpyxl, independently of the writer, and prints what the tests compare:
the sheet names, the first sheet's dimensions, the number of cells that hold something other than
text, then each row of the first sheet with its cells separated by tabs (a blank cell as nothing)."""
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print("sheets:" + "|".join(book.sheetnames))
print("dims:" + sheet.dimensions)
rows = list(sheet.iter_rows(values_only=True))
print("nontext:%d" % sum(1 for row in rows for v in row if v is not None and not isinstance(v, str)))
for row in rows:
    print("\t".join("" if v is None else v for v in row))
