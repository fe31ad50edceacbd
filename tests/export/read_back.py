"""Reads an export back with independent readers and prints it as JSON.

read_back.py csv FILE SEPARATOR   rows of strings, as Python's csv module reads them
read_back.py xlsx FILE            per sheet: its rows with typed values, the frozen cell, the
                                  autofilter, and the rows that carry a picture
read_back.py member FILE NAME     the text of one member of a zip archive (a workbook's part)

With --result PATH first, the JSON goes to PATH instead, whole or not at all, and a failure as
{"error": its traceback}: for a caller that gets neither the output nor the status back (a
Windows program under Wine that starts this Linux one).
"""
import csv
import datetime
import json
import os
import re
import sys
import traceback
import zipfile


def read_csv(path, separator):
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    bom = text.startswith("\ufeff")
    rows = list(csv.reader(text.lstrip("\ufeff").splitlines(keepends=True), delimiter=separator,
                           strict=True))
    return {"bom": bom, "rows": rows}


def typed(value):
    # A spreadsheet date-time comes as datetime: its ISO 8601 text to the millisecond.
    if isinstance(value, datetime.datetime):
        return {"type": "datetime", "value": value.isoformat(timespec="milliseconds")}
    return {"type": type(value).__name__, "value": unescape(value)}


def unescape(value):
    # Cell text escapes characters such as CR as _xHHHH_; openpyxl 3.0 leaves them as they are.
    if isinstance(value, str):
        return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)
    return value


def picture_rows(archive, sheet_index):
    # The rows that the sheet's drawing anchors pictures in (openpyxl drops pictures without PIL).
    rels = "xl/worksheets/_rels/sheet%d.xml.rels" % sheet_index
    if rels not in archive.namelist():
        return []
    drawing = re.search(r'Target="../drawings/(drawing\d+\.xml)"', archive.read(rels).decode())
    if not drawing:
        return []
    xml = archive.read("xl/drawings/" + drawing.group(1)).decode()
    return sorted(int(row) for row in
                  re.findall(r"<xdr:from>.*?<xdr:row>(\d+)</xdr:row>.*?</xdr:from>", xml))


def read_xlsx(path):
    import openpyxl

    workbook = openpyxl.load_workbook(path)
    archive = zipfile.ZipFile(path)
    sheets = []
    for index, sheet in enumerate(workbook.worksheets, start=1):
        rows = []
        for row in sheet.iter_rows(values_only=True):
            rows.append([typed(v) for v in row])
        pictures = picture_rows(archive, index)
        sheets.append({"title": sheet.title, "freeze": sheet.freeze_panes,
                       "filter": sheet.auto_filter.ref, "rows": rows, "pictures": pictures})
    return {"sheets": sheets}


def read(arguments):
    if arguments[0] == "csv":
        return read_csv(arguments[1], arguments[2])
    if arguments[0] == "member":
        return {"text": zipfile.ZipFile(arguments[1]).read(arguments[2]).decode("utf-8")}
    return read_xlsx(arguments[1])


if __name__ == "__main__":
    if sys.argv[1] != "--result":
        json.dump(read(sys.argv[1:]), sys.stdout, ensure_ascii=False)
        sys.exit(0)
    path = sys.argv[2]
    try:
        result = read(sys.argv[3:])
    except Exception:  # the caller sees no standard error: the failure goes in the result
        result = {"error": traceback.format_exc()}
    with open(path + ".part", "w", encoding="utf-8") as out:
        json.dump(result, out, ensure_ascii=False)
    os.replace(path + ".part", path)
