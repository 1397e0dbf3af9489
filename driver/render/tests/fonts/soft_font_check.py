#!/usr/bin/python3
"""A downloaded TrueType soft font against the font file it came from.

    soft_font_check.py DIR ID SOURCE

DIR is what `prndecode fonts FILE -o DIR` wrote. font<ID>.ttf must open in
fontTools with "gdir" first and exactly the source's cvt, fpgm, head, hhea,
hmtx, maxp and prep (those it has), each table's bytes equal to the source's
and each directory checksum equal to fontTools' calcChecksum of the bytes;
every font<ID>-<code>-<glyph>.glyf must equal the source's glyf slice of that
glyph. Prints one line per finding ("tables ...", "glyph CODE GLYPH") and
"fault: ..." for each mismatch; exit 1 when there is one.
"""
import glob
import os
import struct
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.sfnt import calcChecksum

WANTED = ["cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"]


def raw_tables(data):
    n = struct.unpack(">H", data[4:6])[0]
    out = []
    for i in range(n):
        e = 12 + 16 * i
        tag = data[e:e + 4].decode("latin-1")
        checksum, off, length = struct.unpack(">III", data[e + 4:e + 16])
        out.append((tag, checksum, data[off:off + length]))
    return out


def main():
    folder, font_id, source_path = sys.argv[1], sys.argv[2], sys.argv[3]
    faults = []
    source = open(source_path, "rb").read()
    src = {tag: body for tag, _, body in raw_tables(source)}
    soft = open(os.path.join(folder, f"font{font_id}.ttf"), "rb").read()
    TTFont(os.path.join(folder, f"font{font_id}.ttf"), lazy=True)  # opens
    tables = raw_tables(soft)
    print("tables " + " ".join(t.strip() for t, _, _ in tables))
    want = ["gdir"] + [t for t in WANTED if t in src]
    if [t for t, _, _ in tables] != want:
        faults.append(f"tables {[t for t, _, _ in tables]}, not {want}")
    for tag, checksum, body in tables:
        if tag == "gdir":
            if body:
                faults.append("gdir is not empty")
            continue
        if body != src.get(tag):
            faults.append(f"{tag} differs from the source")
        if checksum != calcChecksum(body):
            faults.append(f"{tag} checksum {checksum:#x}, calcChecksum {calcChecksum(body):#x}")

    font = TTFont(source_path)
    loca = font["loca"]
    glyf_at = None
    n = struct.unpack(">H", source[4:6])[0]
    for i in range(n):
        e = 12 + 16 * i
        if source[e:e + 4] == b"glyf":
            glyf_at = struct.unpack(">I", source[e + 8:e + 12])[0]
    for path in sorted(glob.glob(os.path.join(folder, f"font{font_id}-*-*.glyf"))):
        code, glyph = os.path.basename(path)[:-5].split("-")[1:3]
        g = int(glyph)
        want_bytes = source[glyf_at + loca[g]:glyf_at + loca[g + 1]]
        got = open(path, "rb").read()
        print(f"glyph {code} {g}")
        if got != want_bytes:
            faults.append(f"glyph {g} (code {code}): {len(got)} bytes, the source's slice {len(want_bytes)}")
    for f in faults:
        print("fault: " + f)
    sys.exit(1 if faults else 0)


main()
