#!/usr/bin/python3
"""Fonts for the soft-font tests, made from the installed free fonts.

    test_fonts.py OUTDIR

Writes into OUTDIR:
  DejaVuPclt.ttf       DejaVu Sans with a PCLT table (symbol set 277, type family 0x1234, ...)
  DejaVuNoOs2.ttf      DejaVu Sans without its OS/2 table
  Block.ttf            "A" (and "B") a rectangle of 400 x 800 units in an em of 1000
  BigGlyph.ttf         "A" a glyph of more than 40000 bytes of outline
  MediumGlyph.ttf      "A" a glyph of about 2000 bytes
  Symbolic.ttf         a symbol font: its cmap (3, 0) maps 0xF020-0xF07E
  TablePastEnd.ttf     DejaVu Sans whose hmtx entry runs past the file
  LocaPastGlyf.ttf     DejaVu Sans whose loca names an offset past glyf for "B"
  CmapPastSubtable.ttf DejaVu Sans whose Microsoft cmap subtable claims more segments than it holds
  SelfComposite.ttf    DejaVu Sans whose "Aacute" names itself as its first component
  IndexIsCode.ttf      1000 glyphs: glyph n is character n for 0x21-0x7E, U+03A9 is glyph 937, U+00E9 glyph 200
                       and U+00C8 glyph 201, each a block
  TwoMaps.ttf          DejaVu Sans with a Microsoft symbol map (3, 0) before its Unicode one (3, 1), mapping
                       each code 0xF020-0xF07E to the glyph of the character after it ("A" to "B")
and glyphs.txt: "name glyphid" for the glyphs the tests look at; codes.txt: "code glyph advance"
for each code 1-255 of DejaVu Sans as a one-byte font maps it (0x80-0xBF as code page 1252 but
0x80, 0x8E, 0x9E and the undefined codes as themselves and 0xB7 as U+2219; 127 none).
"""
import io
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def save(font, path):
    buf = io.BytesIO()
    font.save(buf)
    with open(path, "wb") as f:
        f.write(buf.getvalue())
    return buf.getvalue()


def directory(data):
    """tag -> (entry offset, table offset, length)"""
    n = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(n):
        e = 12 + 16 * i
        tag = data[e:e + 4].decode("latin-1")
        _, off, length = struct.unpack(">III", data[e + 4:e + 16])
        out[tag] = (e, off, length)
    return out


def simple_font(path, glyph_maker, upm=1000, cmap=None, symbol=False):
    fb = FontBuilder(upm, isTTF=True)
    names = [".notdef", "space", "A", "B"]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap or {0x20: "space", 0x41: "A", 0x42: "B"})
    if symbol:
        # Microsoft's symbol encoding alone: no Unicode subtable to prefer.
        tables = fb.font["cmap"].tables
        tables[:] = [t for t in tables if t.platformID == 3]
        for t in tables:
            t.platEncID = 0
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "space": TTGlyphPen(None).glyph(), "A": glyph_maker(), "B": block()}
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({".notdef": (500, 0), "space": (250, 0), "A": (upm // 2, 0), "B": (upm // 2, 0)})
    fb.setupHorizontalHeader(ascent=int(upm * 0.8), descent=-int(upm * 0.2))
    fb.setupNameTable({"familyName": "Quorvel Test " + os.path.basename(path)[:-4], "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=int(upm * 0.8), sTypoDescender=-int(upm * 0.2), usWinAscent=int(upm * 0.8),
                usWinDescent=int(upm * 0.2))
    fb.setupPost()
    fb.save(path)


def index_is_code(path):
    """Glyph indexes that equal their characters' codes, and one above 255."""
    fb = FontBuilder(1000, isTTF=True)
    names = [".notdef"] + ["g%d" % i for i in range(1, 1000)]
    mapped = {c: "g%d" % c for c in range(0x21, 0x7F)}
    mapped[0x3A9] = "g937"
    mapped[0xE9] = "g200"  # its index is the code of another letter, which has a glyph of its own
    mapped[0xC8] = "g201"
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(mapped)
    inked = set(mapped.values())
    fb.setupGlyf({n: block() if n in inked else TTGlyphPen(None).glyph() for n in names})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Quorvel Test IndexIsCode", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.save(path)


def block():
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 800))
    pen.lineTo((400, 800))
    pen.lineTo((400, 0))
    pen.closePath()
    return pen.glyph()


def big(points=10000):
    # Points far apart so every coordinate takes two bytes: 4 bytes a point.
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    for i in range(1, points):
        pen.lineTo((i % 2 * 900 + (i % 7), (i // 2) % 2 * 900 + (i % 5)))
    pen.closePath()
    return pen.glyph()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    notes = []

    f = TTFont(DEJAVU)
    pclt = newTable("PCLT")
    # version, font number, pitch, x-height, style, type family, cap height, symbol set, typeface,
    # character complement, file name, stroke weight, width type, serif style, reserved: 54 bytes.
    pclt.data = struct.pack(">IIHHHHHH16s8s6sbbBB", 0x00010000, 0x80112233, 651, 1120, 0, 0x1234, 1493, 277,
                            b"QuorvelSans     ", b"\xff" * 7 + b"\xfe", b"QVSANS", 1, 0, 0x40, 0)
    assert len(pclt.data) == 54
    f["PCLT"] = pclt
    save(f, os.path.join(out, "DejaVuPclt.ttf"))

    f = TTFont(DEJAVU)
    del f["OS/2"]
    save(f, os.path.join(out, "DejaVuNoOs2.ttf"))

    simple_font(os.path.join(out, "Block.ttf"), block)
    simple_font(os.path.join(out, "BigGlyph.ttf"), big)
    simple_font(os.path.join(out, "MediumGlyph.ttf"), lambda: big(500))
    simple_font(os.path.join(out, "Symbolic.ttf"), block, cmap={0xF020: "space", 0xF041: "A"}, symbol=True)
    index_is_code(os.path.join(out, "IndexIsCode.ttf"))

    f = TTFont(DEJAVU)
    unicode_map = f.getBestCmap()
    symbol = CmapSubtable.newSubtable(4)
    symbol.platformID, symbol.platEncID, symbol.language = 3, 0, 0
    symbol.cmap = {0xF000 + c: unicode_map[c + 1] for c in range(0x20, 0x7F) if c + 1 in unicode_map}
    f["cmap"].tables.append(symbol)
    data = save(f, os.path.join(out, "TwoMaps.ttf"))
    order = [(t.platformID, t.platEncID) for t in TTFont(io.BytesIO(data))["cmap"].tables]
    assert order.index((3, 0)) < order.index((3, 1)), order

    base = TTFont(DEJAVU)
    order = base.getGlyphOrder()
    cmap = base.getBestCmap()
    for name in ("A", "B", "Aacute", "space"):
        gname = name if name in order else cmap[ord(name)]
        notes.append(f"{name} {base.getGlyphID(gname)}")
    data = bytearray(open(DEJAVU, "rb").read())
    d = directory(data)

    bad = bytearray(data)
    e, off, length = d["hmtx"]
    struct.pack_into(">I", bad, e + 12, len(bad) - off + 4096)
    open(os.path.join(out, "TablePastEnd.ttf"), "wb").write(bad)

    bad = bytearray(data)
    _, loca, _ = d["loca"]
    _, _, glyf_len = d["glyf"]
    gid = base.getGlyphID("B")
    struct.pack_into(">I", bad, loca + 4 * (gid + 1), glyf_len + 1000)
    open(os.path.join(out, "LocaPastGlyf.ttf"), "wb").write(bad)

    bad = bytearray(data)
    _, cmap_off, _ = d["cmap"]
    n = struct.unpack(">H", bad[cmap_off + 2:cmap_off + 4])[0]
    for i in range(n):
        pid, eid, sub = struct.unpack(">HHI", bad[cmap_off + 4 + 8 * i:cmap_off + 12 + 8 * i])
        if pid == 3 and struct.unpack(">H", bad[cmap_off + sub:cmap_off + sub + 2])[0] == 4:
            struct.pack_into(">H", bad, cmap_off + sub + 6, 0xFFFE)
            break
    open(os.path.join(out, "CmapPastSubtable.ttf"), "wb").write(bad)

    bad = bytearray(data)
    gid = base.getGlyphID("Aacute")
    start = struct.unpack(">I", bad[loca + 4 * gid:loca + 4 * gid + 4])[0]
    _, glyf_off, _ = d["glyf"]
    at = glyf_off + start
    assert struct.unpack(">h", bad[at:at + 2])[0] < 0, "Aacute is not composite"
    struct.pack_into(">H", bad, at + 12, gid)
    open(os.path.join(out, "SelfComposite.ttf"), "wb").write(bad)

    with open(os.path.join(out, "glyphs.txt"), "w") as g:
        g.write("\n".join(notes) + "\n")

    hmtx = base["hmtx"]
    lines = []
    for code in range(1, 256):
        if code == 127:
            u = None
        elif code in (0x80, 0x8E, 0x9E):
            u = code
        elif code == 0xB7:
            u = 0x2219
        elif 0x80 <= code <= 0x9F:
            try:
                u = ord(bytes([code]).decode("cp1252"))
            except UnicodeDecodeError:
                u = code
        else:
            u = code
        name = cmap.get(u) if u is not None else None
        gid = base.getGlyphID(name) if name else 0
        lines.append(f"{code} {gid} {hmtx[base.getGlyphOrder()[gid]][0]}")
    with open(os.path.join(out, "codes.txt"), "w") as g:
        g.write("\n".join(lines) + "\n")


main()
