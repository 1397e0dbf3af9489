#!/usr/bin/python3
"""Measures the printer's resident fonts from the free fonts that stand for them.

    devfonts_measure.py TABLE OUT

TABLE is driver/render/data/devfonts.tsv (one row per record, id 1-80); OUT is
the block of values per record that `devfonts pack` turns into the device-font
resources (driver/render/data/devfonts.txt, checked in and reviewed). This is a
command a developer runs when the table changes, never a build step.

Each record takes its metrics from its source font (fontTools reads it) by the
graphics engine's own TrueType rule: the Windows extents from OS/2's
usWinAscent and usWinDescent, the Macintosh ones from hhea, the typographic
ones, average width, cap and x-height, sub- and superscripts and strike-out
from OS/2, the underline from post, the font box from head, all scaled to the
record's em and rounded. Widths of the codes 0-255 go through the published
code page 1252 (its undefined codes and characters the source lacks have width
0); fixed-pitch records take one width from their pitch for every code the
source maps. The two symbol records (character set 2) map codes through their
CFF's own encoding, or the Microsoft cmap's codes when that encoding is empty.
"""

import math
import os
import sys

from fontTools.ttLib import TTFont

FONT_FOLDERS = [
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/opentype/urw-base35",
]

FIXED_PITCH, VARIABLE_PITCH = 1, 2
FF_DONTCARE, FF_ROMAN, FF_SWISS, FF_MODERN, FF_SCRIPT, FF_DECORATIVE = 0x00, 0x10, 0x20, 0x30, 0x40, 0x50
FM_INFO_TECH_BITMAP, FM_INFO_ARB_XFORMS, FM_INFO_1BPP = 0x2, 0x10, 0x20
FM_INFO_TECH_OUTLINE_NOT_TRUETYPE, FM_INFO_INTEGER_WIDTH, FM_INFO_CONSTANT_WIDTH = 0x8, 0x800, 0x1000
FM_SEL_ITALIC, FM_SEL_BOLD, FM_SEL_REGULAR = 0x1, 0x20, 0x40
DESIGN_DPI = 300
PITCH_POINTS = 12  # a scalable fixed-pitch record's pitch is its characters per inch at 12 points


def rounded(x):
    """Halves away from zero, as the engine rounds."""
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))


def cp1252(code):
    """The character of a code of the published code page 1252, or None."""
    try:
        return ord(bytes([code]).decode("cp1252"))
    except UnicodeDecodeError:
        return None


def find_source(name):
    for folder in FONT_FOLDERS:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    raise SystemExit(f"devfonts_measure: no font file {name} in {', '.join(FONT_FOLDERS)}")


def symbol_codes(font):
    """code -> glyph name for a symbol font: its CFF's encoding, else its Microsoft cmap."""
    names = {}
    if "CFF " in font:
        encoding = font["CFF "].cff.topDictIndex[0].Encoding
        if not isinstance(encoding, str):
            names = {c: n for c, n in enumerate(encoding) if n != ".notdef"}
    if not names:
        for table in font["cmap"].tables:
            if table.platformID != 3:
                continue
            for u, n in table.cmap.items():
                code = u - 0xF000 if 0xF000 <= u <= 0xF0FF else u
                if 0 <= code < 256 and n != ".notdef":
                    names.setdefault(code, n)
    return names


def latin_codes(font):
    """code -> (glyph name, character) through code page 1252 and the font's Unicode cmap."""
    cmap = font.getBestCmap() or {}
    out = {}
    for code in range(256):
        u = cp1252(code)
        if u is not None and u in cmap:
            out[code] = (cmap[u], u)
    return out


def family_bits(panose_family, panose_serif, fixed):
    if fixed:
        return FF_MODERN
    if panose_family == 2:
        return FF_SWISS if 11 <= panose_serif <= 13 else FF_ROMAN
    if panose_family == 3:
        return FF_SCRIPT
    if panose_family in (4, 5):
        return FF_DECORATIVE
    return FF_DONTCARE


def measure(row):
    font = TTFont(find_source(row["source"]))
    head, hhea, os2, post, hmtx = font["head"], font["hhea"], font["OS/2"], font["post"], font["hmtx"]
    upm = head.unitsPerEm
    em = int(row["em"])
    k = em / upm
    s = lambda v: rounded(v * k)  # noqa: E731
    bitmap = row["kind"] == "bitmap"
    pitch = float(row["pitch"])
    fixed = pitch > 0
    symbol = row["charset"] == "2"

    if symbol:
        mapped = {c: (n, c) for c, n in symbol_codes(font).items()}
    else:
        mapped = latin_codes(font)
    if fixed:
        if bitmap:
            width = rounded(DESIGN_DPI / pitch)
        else:
            width = rounded(em * 72 / (pitch * PITCH_POINTS))
    widths = [0] * 256
    for code, (name, _) in mapped.items():
        widths[code] = width if fixed else s(hmtx[name][0])

    f = {}
    f["jWinCharSet"] = int(row["charset"])
    f["jWinPitchAndFamily"] = (FIXED_PITCH if fixed else VARIABLE_PITCH) | family_bits(
        os2.panose.bFamilyType, os2.panose.bSerifStyle, fixed)
    f["usWinWeight"] = os2.usWeightClass
    info = FM_INFO_1BPP
    info |= (FM_INFO_TECH_BITMAP | FM_INFO_INTEGER_WIDTH) if bitmap else (FM_INFO_TECH_OUTLINE_NOT_TRUETYPE | FM_INFO_ARB_XFORMS)
    if fixed:
        info |= FM_INFO_CONSTANT_WIDTH
    f["flInfo"] = info
    style = row["style"]
    selection = os2.fsSelection & ~(FM_SEL_ITALIC | FM_SEL_BOLD | FM_SEL_REGULAR)
    if "Bold" in style:
        selection |= FM_SEL_BOLD
    if "Italic" in style:
        selection |= FM_SEL_ITALIC
    if style == "Regular":
        selection |= FM_SEL_REGULAR
    f["fsSelection"] = selection
    f["fsType"] = os2.fsType
    f["fwdUnitsPerEm"] = em
    f["fwdLowestPPEm"] = head.lowestRecPPEM
    f["fwdWinAscender"] = s(os2.usWinAscent)
    f["fwdWinDescender"] = s(os2.usWinDescent)
    f["fwdMacAscender"] = s(hhea.ascent)
    f["fwdMacDescender"] = s(hhea.descent)
    f["fwdMacLineGap"] = s(hhea.lineGap)
    f["fwdTypoAscender"] = s(os2.sTypoAscender)
    f["fwdTypoDescender"] = s(os2.sTypoDescender)
    f["fwdTypoLineGap"] = s(os2.sTypoLineGap)
    f["fwdAveCharWidth"] = width if fixed else s(os2.xAvgCharWidth)
    f["fwdMaxCharInc"] = width if fixed else s(hhea.advanceWidthMax)
    f["fwdCapHeight"] = s(os2.sCapHeight if os2.version >= 2 else hhea.ascent)
    f["fwdXHeight"] = s(os2.sxHeight if os2.version >= 2 else hhea.ascent / 2)
    for name, value in [("SubscriptXSize", os2.ySubscriptXSize), ("SubscriptYSize", os2.ySubscriptYSize),
                        ("SubscriptXOffset", os2.ySubscriptXOffset), ("SubscriptYOffset", os2.ySubscriptYOffset),
                        ("SuperscriptXSize", os2.ySuperscriptXSize), ("SuperscriptYSize", os2.ySuperscriptYSize),
                        ("SuperscriptXOffset", os2.ySuperscriptXOffset),
                        ("SuperscriptYOffset", os2.ySuperscriptYOffset)]:
        f["fwd" + name] = s(value)
    f["fwdUnderscoreSize"] = s(post.underlineThickness)
    f["fwdUnderscorePosition"] = s(post.underlinePosition)
    f["fwdStrikeoutSize"] = s(os2.yStrikeoutSize)
    f["fwdStrikeoutPosition"] = s(os2.yStrikeoutPosition)
    codes = sorted(mapped)
    f["chFirstChar"] = codes[0] if codes else 0x20
    f["chLastChar"] = codes[-1] if codes else 0xFF
    f["chDefaultChar"] = 0x20
    f["chBreakChar"] = 0x20
    chars = sorted(u for _, u in mapped.values())
    f["wcFirstChar"] = chars[0] if chars else 0x20
    f["wcLastChar"] = chars[-1] if chars else 0xFF
    f["wcDefaultChar"] = 0x20
    f["wcBreakChar"] = 0x20
    f["lItalicAngle"] = rounded(post.italicAngle * 10)
    f["ptlBaseline"] = (1, 0)
    f["ptlAspect"] = (DESIGN_DPI, DESIGN_DPI)
    rise, run = hhea.caretSlopeRise, hhea.caretSlopeRun
    f["ptlCaret"] = (run, rise) if (rise or run) else (0, 1)
    f["rclFontBox"] = (s(head.xMin), s(head.yMax), s(head.xMax), s(head.yMin))
    f["achVendId"] = (os2.achVendID + "    ")[:4]
    p = os2.panose
    f["panose"] = (p.bFamilyType, p.bSerifStyle, p.bWeight, p.bProportion, p.bContrast, p.bStrokeVariation,
                   p.bArmStyle, p.bLetterForm, p.bMidline, p.bXHeight)

    # The extended text metrics, in the record's units; the driver keeps but never reads them.
    design = float(row["design"]) if row["design"] else PITCH_POINTS
    etm = [52, rounded(design * 20), 0, em, 1, 32767 if not bitmap else 1, em,
           f["fwdCapHeight"], f["fwdXHeight"], f["fwdTypoAscender"], -f["fwdTypoDescender"],
           f["lItalicAngle"], -f["fwdSuperscriptYOffset"], f["fwdSubscriptYOffset"],
           f["fwdSuperscriptYSize"], f["fwdSubscriptYSize"], -f["fwdUnderscorePosition"],
           f["fwdUnderscoreSize"], -f["fwdUnderscorePosition"] // 2, -f["fwdUnderscorePosition"],
           max(f["fwdUnderscoreSize"] // 2, 1), max(f["fwdUnderscoreSize"] // 2, 1),
           f["fwdStrikeoutPosition"], f["fwdStrikeoutSize"], 0, 0]
    assert len(etm) == 26
    return f, widths, etm


def write_record(out, row, fields, widths, etm):
    out.write(f"record {row['id']}\n")
    for key in ("resident", "family", "style", "face", "unique", "source"):
        out.write(f"{key} {row[key]}\n")
    for name, value in fields.items():
        if isinstance(value, tuple):
            value = " ".join(str(v) for v in value)
        out.write(f"ifi {name} {value}\n")
    out.write("etm " + " ".join(str(v) for v in etm) + "\n")
    for line in range(16):
        out.write("widths " + " ".join(str(w) for w in widths[16 * line:16 * line + 16]) + "\n")
    out.write("end\n")


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: devfonts_measure.py TABLE OUT")
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f if l.strip()]
    header = lines[0].split("\t")
    rows = [dict(zip(header, l.split("\t"))) for l in lines[1:]]
    if [int(r["id"]) for r in rows] != list(range(1, 81)):
        raise SystemExit("devfonts_measure: the table must have the ids 1 to 80 in order")
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as out:
        out.write("# The printer's resident fonts, one block a record: written by\n"
                  "# driver/render/tools/devfonts_measure.py from devfonts.tsv; packed by `devfonts pack`.\n")
        for row in rows:
            write_record(out, row, *measure(row))
    os.replace(tmp, sys.argv[2])


if __name__ == "__main__":
    main()
