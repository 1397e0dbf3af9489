#!/usr/bin/env python3
"""Pages as pictures for the print demo.
    pbm.py png IN.pbm OUT.png      a one-bit PNG of a PBM page (ink black)
    pbm.py same A.pbm B.pbm        exit 0 when both pages have the same size and pixels, else 1 and where
"""
import struct
import sys
import zlib


def read_pbm(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"P4"):
        sys.exit(f"{path}: not a binary PBM")
    fields, at = [], 2
    while len(fields) < 2:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(int(data[start:at]))
    at += 1  # the one blank before the bits
    width, height = fields
    stride = (width + 7) // 8
    bits = data[at:at + stride * height]
    if len(bits) != stride * height:
        sys.exit(f"{path}: {len(bits)} bytes of pixels, not {stride * height}")
    return width, height, stride, bits


def write_png(path, width, height, stride, bits):
    # PBM's 1 is ink; a grey PNG's 0 is black: each row inverted, behind its filter byte 0.
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows.extend(b ^ 0xFF for b in bits[y * stride:(y + 1) * stride])

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def same(a, b):
    wa, ha, sa, ba = read_pbm(a)
    wb, hb, sb, bb = read_pbm(b)
    if (wa, ha) != (wb, hb):
        print(f"{a} is {wa}x{ha}, {b} is {wb}x{hb}", file=sys.stderr)
        return 1
    # The padding bits past the width are no pixels.
    last = (0xFF << (8 - (wa % 8 or 8))) & 0xFF
    differ = 0
    first = None
    for y in range(ha):
        ra, rb = ba[y * sa:(y + 1) * sa], bb[y * sb:(y + 1) * sb]
        if ra[:-1] == rb[:-1] and (ra[-1] & last) == (rb[-1] & last):
            continue
        for x in range(wa):
            byte, bit = divmod(x, 8)
            if (ra[byte] ^ rb[byte]) & (0x80 >> bit):
                differ += 1
                if first is None:
                    first = (x, y)
    if differ:
        print(f"{a} and {b}: {differ} pixels differ, the first at {first[0]},{first[1]}", file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "png":
        write_png(argv[3], *read_pbm(argv[2]))
        return 0
    if len(argv) == 4 and argv[1] == "same":
        return same(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
