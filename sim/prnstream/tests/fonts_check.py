"""A GT segment built with fontTools from a TrueType font, wrapped in a format-15 font header
and downloaded in a PCL job with one glyph: prndecode fonts must give back a file TTFont opens
with the source's tables, and the glyph's bytes; a second header for the live id and a glyph
for a deleted id must be check's faults."""
import os
import struct
import subprocess
import sys

from fontTools.ttLib import TTFont

prndecode, source, work = sys.argv[1:4]
UEL = b"\x1b%-12345X"
TABLES = ["cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"]
FONT_ID = 16385


def esc(s):
    return b"\x1b" + s


def pad(b):
    return b + b"\0" * (-len(b) % 4)


def table_sum(b):
    p = pad(b)
    return sum(struct.unpack(">%dI" % (len(p) // 4), p)) & 0xFFFFFFFF


font = TTFont(source)
raw = open(source, "rb").read()
present = [t for t in TABLES if t in font.reader]
count = len(present) + 1

# The offset table from the file (numTables = the tables sent and the "gdir" entry, rangeShift 0),
# the directory with "gdir" first, then the tables padded to 4.
offset_table = bytearray(raw[:12])
struct.pack_into(">H", offset_table, 4, count)
struct.pack_into(">H", offset_table, 10, 0)
directory = b"gdir" + b"\0" * 12
data = b""
offset = 12 + 16 * count
for tag in present:
    body = font.reader[tag]
    directory += tag.encode("latin-1") + struct.pack(">III", table_sum(body), offset, len(body))
    offset += len(pad(body))
    data += pad(body)
gt = bytes(offset_table) + directory + data

head = font["head"]
header = bytearray(72)
struct.pack_into(">HBB", header, 0, 72, 15, 2)
struct.pack_into(">HH", header, 8, head.xMax - head.xMin, head.yMax - head.yMin)
header[13] = 1
struct.pack_into(">H", header, 14, 309)
struct.pack_into(">H", header, 16, font["hmtx"]["space"][0])
struct.pack_into(">H", header, 38, 255)
struct.pack_into(">HhH", header, 64, head.unitsPerEm, -(head.unitsPerEm // 5), head.unitsPerEm // 20)
header[70] = 1
panose = font.reader["OS/2"][32:42]
segments = b"PA" + struct.pack(">H", len(panose)) + panose + b"GT" + struct.pack(">H", len(gt)) + gt + b"\xff\xff\0\0"
body = bytes(header) + segments + b"\0"
font_header = body + bytes([(256 - sum(body[64:]) % 256) % 256])

gid = font.getGlyphID(font.getBestCmap()[ord("A")])
loca = font["loca"]
glyph = font.reader["glyf"][loca[gid]:loca[gid + 1]]
descriptor = bytes([15, 0, 2, 15]) + struct.pack(">HH", len(glyph) + 4, gid) + glyph + b"\0"
descriptor += bytes([(256 - sum(descriptor[4:]) % 256) % 256])

select = esc(b"*c%dD" % FONT_ID)
header_command = esc(b")s%dW" % len(font_header)) + font_header
glyph_command = esc(b"*c65E") + esc(b"(s%dW" % len(descriptor)) + descriptor
pcl = UEL + b"@PJL ENTER LANGUAGE=PCL\n"
failures = []


def run(*args):
    return subprocess.run([prndecode, *args], capture_output=True, text=True)


def expect(what, ok):
    if not ok:
        failures.append(what)


job = pcl + select + header_command + glyph_command + esc(b"(%dX" % FONT_ID) + b"A\x0c" + UEL
path = os.path.join(work, "font.pcl")
open(path, "wb").write(job)
check = run("check", path)
expect("check of the font job: " + check.stdout, check.returncode == 0)
out = os.path.join(work, "fonts")
listing = run("fonts", path, "-o", out)
expect("prndecode fonts: " + listing.stderr, listing.returncode == 0)
expect("fonts lists the scale factor", "  scale factor %d\n" % head.unitsPerEm in listing.stdout)

back = TTFont(os.path.join(out, "font%d.ttf" % FONT_ID))
expect("tables: %s" % sorted(back.reader.keys()), sorted(back.reader.keys()) == sorted(present + ["gdir"]))
for tag in present:
    expect("table %r equal" % tag, back.reader[tag] == font.reader[tag])
expect("head read back", back["head"].unitsPerEm == head.unitsPerEm)
expect("maxp read back", back["maxp"].numGlyphs == font["maxp"].numGlyphs)
# Without post and cmap the glyphs have numbered names: compare by glyph id.
expect("hmtx read back", back["hmtx"][back.getGlyphOrder()[gid]] == font["hmtx"][font.getGlyphOrder()[gid]])
glyph_file = os.path.join(out, "font%d-65-%d.glyf" % (FONT_ID, gid))
expect("glyph bytes", os.path.exists(glyph_file) and open(glyph_file, "rb").read() == glyph)

# A second header for the live id, and a glyph for a deleted one.
twice = pcl + select + header_command + select + header_command + UEL
open(path, "wb").write(twice)
second = len(pcl + select + header_command + select)
check = run("check", path)
expect("second header: " + check.stdout,
       check.returncode == 1 and check.stdout.startswith("offset %d: font header for live id %d\n" % (second, FONT_ID)))
deleted = pcl + select + header_command + esc(b"*c2F") + glyph_command + UEL
open(path, "wb").write(deleted)
at = len(pcl + select + header_command + esc(b"*c2F") + esc(b"*c65E"))
check = run("check", path)
expect("glyph for a deleted id: " + check.stdout,
       check.returncode == 1 and check.stdout.startswith("offset %d: glyph for font id %d that is not live\n" % (at, FONT_ID)))

for f in failures:
    print("FAILED:", f)
print("%d checks failed" % len(failures) if failures else "all font checks passed (GT of %d bytes, %d tables)" % (len(gt), len(present)))
sys.exit(1 if failures else 0)
