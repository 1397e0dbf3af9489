#!/usr/bin/python3
"""Renamed copies of the installed free fonts, for the renderer's text tests.

    font_copies.py OUTDIR

Each copy keeps its outlines and metrics and takes new family, style, full
and PostScript names (name ids 1, 2, 4, 6) on every platform.
"""
import os
import sys

from fontTools.ttLib import TTFont

LIB = "/usr/share/fonts/truetype/liberation2/"
DEJAVU = "/usr/share/fonts/truetype/dejavu/"

COPIES = [
    # file, source, family, style
    ("CourierNew.ttf", LIB + "LiberationMono-Regular.ttf", "Courier New", "Regular"),
    ("CourierNewBold.ttf", LIB + "LiberationMono-Bold.ttf", "Courier New Bold", "Regular"),
    ("CourierNewBoldLower.ttf", LIB + "LiberationMono-Bold.ttf", "courier new bold", "Regular"),
    ("CourierNewBoldUpper.ttf", LIB + "LiberationMono-Bold.ttf", "COURIER NEW BOLD", "Regular"),
    ("TimesNewRoman.ttf", LIB + "LiberationSerif-Regular.ttf", "Times New Roman", "Regular"),
    ("MSSansSerif.ttf", LIB + "LiberationSans-Regular.ttf", "MS Sans Serif", "Regular"),
    ("CGOmega.ttf", LIB + "LiberationSans-Regular.ttf", "CG Omega", "Regular"),
    ("Arial.ttf", LIB + "LiberationSans-Regular.ttf", "Arial", "Regular"),
    ("LongName.ttf", LIB + "LiberationSans-Regular.ttf", "Courier New " + "x" * 188, "Regular"),
    ("DejaVuCopy.ttf", DEJAVU + "DejaVuSans.ttf", "Quorvel Test Sans", "Regular"),
]


def rename(font, family, style):
    full = family if style == "Regular" else family + " " + style
    names = {1: family, 2: style, 4: full, 6: full.replace(" ", "")[:63]}
    table = font["name"]
    for record in list(table.names):
        if record.nameID in names:
            table.removeNames(nameID=record.nameID)
    for nid, text in names.items():
        table.setName(text, nid, 3, 1, 0x409)
        table.setName(text, nid, 1, 0, 0)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, source, family, style in COPIES:
        font = TTFont(source)
        rename(font, family, style)
        font.save(os.path.join(out, name))


main()
