#!/usr/bin/python3
"""What the device-font records should hold, read from their source fonts here.

    devfont_sources.py TABLE

For each row of devfonts.tsv: the Windows ascender and descender of its
source scaled to the record's em, and for the variable-pitch records of
character set 0 the scaled advance of every code page 1252 code the source
maps. Lines: "record ID asc A desc D" and "width ID CODE W" (unrounded).
"""
import os
import sys

from fontTools.ttLib import TTFont

FOLDERS = ["/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/dejavu",
           "/usr/share/fonts/opentype/urw-base35"]


def path_of(name):
    for folder in FOLDERS:
        p = os.path.join(folder, name)
        if os.path.exists(p):
            return p
    raise SystemExit("no source " + name)


def main():
    rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
    head = rows[0]
    for values in rows[1:]:
        r = dict(zip(head, values))
        font = TTFont(path_of(r["source"]))
        k = int(r["em"]) / font["head"].unitsPerEm
        os2 = font["OS/2"]
        print(f"record {r['id']} asc {os2.usWinAscent * k} desc {os2.usWinDescent * k}")
        if float(r["pitch"]) != 0 or r["charset"] != "0":
            continue
        cmap = font.getBestCmap()
        for code in range(256):
            try:
                u = ord(bytes([code]).decode("cp1252"))
            except UnicodeDecodeError:
                continue
            if u in cmap:
                print(f"width {r['id']} {code} {font['hmtx'][cmap[u]][0] * k}")


main()
