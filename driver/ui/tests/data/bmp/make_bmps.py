#!/usr/bin/env python3
"""Writes the bitmap fixtures of the watermark tests into this folder.

Valid files: 1, 4, 8 and 24 bits per pixel, RLE8 and RLE4, one whose pixels
lie past a gap after the colour table, one with 0 pixels per metre. Broken
ones: no "BM", RLE8 without its end-of-bitmap code, a run past the row, rows
missing, 16 and 32 bits per pixel, a height of -10, and a 70000 x 70000
header on a small file. Standard library only; run it again to remake them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def file_header(size, offset, magic=b"BM"):
    return magic + struct.pack("<IHHI", size, 0, 0, offset)


def info_header(width, height, bits, compression=0, image_size=0, ppm=(2835, 2835), used=0, planes=1):
    return struct.pack("<IiiHHIIiiII", 40, width, height, planes, bits, compression, image_size, ppm[0], ppm[1],
                       used, 0)


def palette(n):
    # A ramp of colours, each entry blue, green, red, 0.
    out = b""
    for i in range(n):
        out += bytes(((i * 37) & 0xFF, (i * 91 + 40) & 0xFF, (255 - i * 53) & 0xFF, 0))
    return out


def stride(width, bits):
    return ((width * bits + 31) // 32) * 4


def rows(width, height, bits, pixel):
    """Uncompressed rows, bottom row first; pixel(x, y) is an index or (b, g, r)."""
    data = b""
    for y in range(height):
        row = bytearray(stride(width, bits))
        for x in range(width):
            v = pixel(x, y)
            if bits == 24:
                row[3 * x:3 * x + 3] = bytes(v)
            elif bits == 8:
                row[x] = v
            elif bits == 4:
                row[x // 2] |= (v & 0xF) << (4 if x % 2 == 0 else 0)
            elif bits == 1:
                row[x // 8] |= (v & 1) << (7 - x % 8)
        data += bytes(row)
    return data


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def plain(name, width, height, bits, pixel, ppm=(2835, 2835), gap=0, used=0):
    table = palette(used or (1 << bits)) if bits <= 8 else b""
    pixels = rows(width, height, bits, pixel)
    offset = 14 + 40 + len(table) + gap
    data = file_header(offset + len(pixels), offset) + info_header(width, height, bits, ppm=ppm, used=used)
    data += table + b"\0" * gap + pixels
    write(name, data)


def rle(name, width, height, bits, body, image_size=None):
    compression = 1 if bits == 8 else 2
    table = palette(1 << bits)
    size = len(body) if image_size is None else image_size
    offset = 14 + 40 + len(table)
    data = file_header(offset + len(body), offset)
    data += info_header(width, height, bits, compression=compression, image_size=size) + table + body
    write(name, data)


def main():
    plain("bpp1.bmp", 13, 7, 1, lambda x, y: (x + y) & 1)
    plain("bpp4.bmp", 11, 6, 4, lambda x, y: (x * 3 + y) % 16)
    plain("bpp8.bmp", 9, 5, 8, lambda x, y: (x * 17 + y * 5) % 256)
    plain("bpp24.bmp", 7, 4, 24, lambda x, y: ((x * 30) % 256, (y * 60) % 256, (x * y * 10) % 256))
    plain("gap.bmp", 9, 5, 8, lambda x, y: (x + y * 9) % 256, gap=26)
    plain("ppm0.bmp", 8, 8, 8, lambda x, y: x * 8 + y, ppm=(0, 0))
    plain("used16.bmp", 10, 4, 8, lambda x, y: (x + y) % 16, used=16)

    # RLE8: runs, an absolute run (odd, padded), ends of line, end of bitmap;
    # every pixel set, so any reader shows the same picture.
    body8 = bytes([3, 5, 0, 3, 7, 8, 9, 0, 2, 40, 0, 0,      # row 0: 5 5 5 7 8 9 40 40
                   8, 17, 0, 0,                               # row 1: 17 x 8
                   1, 3, 4, 200, 3, 60, 0, 0,                 # row 2: 3, 200 x 4, 60 x 3
                   8, 100, 0, 1])                             # row 3: 100 x 8, end of bitmap
    rle("rle8.bmp", 8, 4, 8, body8)
    # RLE4: runs alternate their two nibbles; an absolute run of 5 nibbles (3 bytes, padded to 4).
    body4 = bytes([6, 0x12, 0, 0,                             # row 0: 1 2 1 2 1 2
                   0, 5, 0x34, 0x56, 0x70, 0, 1, 0x9A, 0, 0,  # row 1: 3 4 5 6 7 9
                   4, 0xFF, 2, 0xE0, 0, 1])                   # row 2: 15 15 15 15 14 0, end of bitmap
    rle("rle4.bmp", 6, 3, 4, body4)
    # A delta: the pixels it passes over stay 0 (readers differ there, so the
    # test holds its own table of this one).
    rle("rle8_delta.bmp", 4, 3, 8, bytes([2, 9, 0, 2, 0, 1, 2, 8, 0, 0, 4, 7, 0, 1]))

    # Broken ones.
    good = open(os.path.join(HERE, "bpp8.bmp"), "rb").read()
    write("no_bm.bmp", b"XM" + good[2:])
    rle("rle8_no_end.bmp", 8, 4, 8, body8[:-2])
    rle("rle8_run_past_row.bmp", 8, 2, 8, bytes([9, 1, 0, 1]))
    rle("rle8_too_many_rows.bmp", 4, 1, 8, bytes([4, 1, 0, 0, 4, 2, 0, 1]))
    write("rows_missing.bmp", good[:len(good) - 12])
    for bits in (16, 32):
        pixels = b"\0" * stride(4, bits) * 4
        write("bpp%d.bmp" % bits, file_header(54 + len(pixels), 54) + info_header(4, 4, bits) + pixels)
    pixels = b"\0" * stride(4, 24) * 10
    write("height_neg.bmp", file_header(54 + len(pixels), 54) + info_header(4, -10, 24) + pixels)
    write("huge.bmp", file_header(54 + 64, 54) + info_header(70000, 70000, 24) + b"\0" * 64)


if __name__ == "__main__":
    main()
