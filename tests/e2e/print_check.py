#!/usr/bin/env python3
"""Reads a printed view back with Python's own readers and compares it with the
rows it should hold, exactly: every field, numbers bit for bit, absent values as
the format writes them, texts as the format must make them safe.

usage: print_check.py csv|json EXPECTED OUTPUT
EXPECTED is a feed message whose "symbols" are the view's rows in order; OUTPUT is
what the client printed. Exits 0 when they match, 1 with the differences."""
import csv
import io
import json
import struct
import sys
import unicodedata

SYMBOL_FIELDS = ["sym", "name", "last", "chg", "vol", "rvol", "float", "gap", "hod", "hodc",
                 "dvol", "mcap", "sector", "tc", "vpm"]
AH_FIELDS = ["sym", "name", "last", "prev", "chg", "vol", "dvol"]


def as_drawn(text):
    """Control and format characters as the screen draws them."""
    return "".join("\ufffd" if unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp") else c
                   for c in text)


def csv_text(text):
    prefix = "'" if text[:1] in ("=", "+", "-", "@", "\t", "\r") else ""
    return prefix + as_drawn(text)


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        if not (isinstance(a, float) and isinstance(b, float)):
            return False
        return struct.pack("<d", a) == struct.pack("<d", b)
    return type(a) is type(b) and a == b


def from_csv_cell(cell, expected):
    if cell == "" and not isinstance(expected, str):
        return None
    if isinstance(expected, float):
        return float(cell)
    if isinstance(expected, int):
        return int(cell)
    return cell


def main():
    fmt, expected_path, output_path = sys.argv[1:4]
    with open(expected_path, encoding="utf-8") as f:
        message = json.load(f)
    fields = AH_FIELDS if message["type"] == "afterhours" else SYMBOL_FIELDS
    expected = message["symbols"]
    problems = []
    if fmt == "csv":
        with open(output_path, encoding="utf-8", newline="") as f:
            data = f.read()
        if not data.endswith("\r\n"):
            problems.append("the last record does not end in CRLF")
        records = list(csv.reader(io.StringIO(data, newline="")))
        if not records or records[0] != fields:
            problems.append("header %r, expected %r" % (records[:1], fields))
        records = records[1:]
        rows = []
        for record, want in zip(records, expected):
            if len(record) != len(fields):
                problems.append("record %r has %d fields" % (record, len(record)))
                continue
            # What the CSV must hold: texts made safe, numbers as they are.
            want = {k: csv_text(v) if isinstance(v, str) else v for k, v in want.items()}
            rows.append(({name: from_csv_cell(cell, want.get(name))
                          for name, cell in zip(fields, record)}, want))
        count = len(records)
    else:
        with open(output_path, encoding="utf-8") as f:
            printed = json.load(f)
        rows = []
        for obj, want in zip(printed, expected):
            if list(obj.keys()) != fields:
                problems.append("keys %r, expected %r" % (list(obj.keys()), fields))
            rows.append((obj, want))
        count = len(printed)
    if count != len(expected):
        problems.append("%d rows, expected %d" % (count, len(expected)))
    for got, want in rows:
        for name in fields:
            a, b = got.get(name), want.get(name)
            if a is None and b is None:
                continue
            if a is None or b is None or not same(a, b):
                problems.append("%s of %r: got %r, expected %r" % (name, want.get("sym"), a, b))
    for problem in problems[:20]:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
