#!/usr/bin/env python3
"""Pages as pictures for the print demo.
    pbm.py png IN.pbm OUT.png        a one-bit PNG of a PBM page (ink black)
    pbm.py same A.pbm B.pbm          exit 0 when both pages have the same size and pixels, else 1 and where
    pbm.py printed PAGE.pbm REF.pbm DX DY
                                     exit 0 when PAGE holds REF's pixels with REF's corner at DX,DY and no
                                     ink outside it (the printer prints nothing past its printable area);
                                     else 1, how many pixels differ and the box they lie in
    pbm.py near PAGE.pbm REF.pbm DX DY SHARE
                                     exit 0 when each patch of ink (strings, paths: ink of either page, with
                                     gaps of less than 64 pixels closed) has at most SHARE of REF's ink in it
                                     wrong, where a pixel is wrong when it is ink on one page with no ink on
                                     the other within a dot of it (glyph edges may differ by a dot); else 1
                                     and the patches that fail; every patch's figures go to stdout
    pbm.py side LEFT.pbm DX DY RIGHT.pbm OUT.png
                                     one PNG of both: LEFT placed at DX,DY on a page of RIGHT's size, a
                                     bar of grey, then RIGHT
Rows are held as integers (bit width-1 the leftmost pixel), so whole rows compare and shift at once.
"""
import struct
import sys
import zlib


class Page:
    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows


def read_pbm(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        sys.exit(f"{path}: {e.strerror}")
    if not data.startswith(b"P4"):
        sys.exit(f"{path}: not a binary PBM")
    fields, at = [], 2
    while len(fields) < 2:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            end = data.find(b"\n", at)
            if end < 0:
                sys.exit(f"{path}: cut in its head")
            at = end + 1
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        if not data[start:at].isdigit():
            sys.exit(f"{path}: a bad size in its head")
        fields.append(int(data[start:at]))
    at += 1  # the one blank before the bits
    width, height = fields
    if not width or not height:
        sys.exit(f"{path}: an empty page")
    stride = (width + 7) // 8
    if len(data) - at < stride * height:
        sys.exit(f"{path}: {len(data) - at} bytes of pixels, not {stride * height}")
    pad = stride * 8 - width
    # The padding bits past the width are no pixels.
    rows = [int.from_bytes(data[at + y * stride:at + (y + 1) * stride], "big") >> pad for y in range(height)]
    return Page(width, height, rows)


def write_png(path, width, height, rows):
    """A one-bit grey PNG of rows with ink as 1 bits."""
    stride = (width + 7) // 8
    pad = stride * 8 - width
    full = (1 << (stride * 8)) - 1
    out = bytearray()
    for r in rows:
        out.append(0)  # no filter
        # A grey PNG's 0 is black: ink inverted.
        out += ((r << pad) ^ full).to_bytes(stride, "big")

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(out), 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def placed(ref, width, height, dx, dy):
    """REF's rows moved to DX,DY on a page of WIDTH x HEIGHT (what falls off is cut)."""
    rows = [0] * height
    full = (1 << width) - 1
    for y in range(ref.height):
        if 0 <= y + dy < height:
            shift = width - dx - ref.width
            r = ref.rows[y]
            rows[y + dy] = (r << shift if shift >= 0 else r >> -shift) & full
    return rows


def differ(a_rows, b_rows, width):
    count, box = 0, None
    for y, (ra, rb) in enumerate(zip(a_rows, b_rows)):
        x = ra ^ rb
        if not x:
            continue
        count += bin(x).count("1")
        left, right = width - x.bit_length(), width - (x & -x).bit_length()
        box = [left, right, y, y] if box is None else [min(box[0], left), max(box[1], right), box[2], y]
    return count, box


def same(a, b):
    pa, pb = read_pbm(a), read_pbm(b)
    if (pa.width, pa.height) != (pb.width, pb.height):
        print(f"{a} is {pa.width}x{pa.height}, {b} is {pb.width}x{pb.height}", file=sys.stderr)
        return 1
    count, box = differ(pa.rows, pb.rows, pa.width)
    if count:
        print(f"{a} and {b}: {count} pixels differ, the first row {box[2]}", file=sys.stderr)
        return 1
    return 0


def printed(page_path, ref_path, dx, dy):
    page, ref = read_pbm(page_path), read_pbm(ref_path)
    if dx < 0 or dy < 0 or dx + ref.width > page.width or dy + ref.height > page.height:
        print(f"{ref_path} ({ref.width}x{ref.height} at {dx},{dy}) does not fit on {page_path} "
              f"({page.width}x{page.height})", file=sys.stderr)
        return 1
    count, box = differ(page.rows, placed(ref, page.width, page.height, dx, dy), page.width)
    if count:
        print(f"{page_path}: {count} pixels differ from {ref_path} at {dx},{dy}, in x {box[0]}-{box[1]}, "
              f"y {box[2]}-{box[3]}", file=sys.stderr)
        return 1
    return 0


def grown(rows, width):
    """Each ink pixel spread over its 3 x 3 neighbours."""
    full = (1 << width) - 1
    across = [(r | (r << 1) | (r >> 1)) & full for r in rows]
    out = []
    for y, r in enumerate(across):
        up = across[y - 1] if y else 0
        down = across[y + 1] if y + 1 < len(across) else 0
        out.append(r | up | down)
    return out


TILE = 32  # pixels a side of the grid that groups ink into patches
GAP = 2    # tiles: patches closer than this are one


def tiles_of(rows, width):
    """The tiles (column, row) holding ink."""
    height = len(rows)
    tw, th = (width + TILE - 1) // TILE, (height + TILE - 1) // TILE
    marked = set()
    for ty in range(th):
        band = 0
        for r in rows[ty * TILE:(ty + 1) * TILE]:
            band |= r
        if not band:
            continue
        for tx in range(tw):
            # Column tx holds bits width-1-tx*TILE down to width-(tx+1)*TILE.
            hi = width - tx * TILE
            lo = max(0, width - (tx + 1) * TILE)
            if (band >> lo) & ((1 << (hi - lo)) - 1):
                marked.add((tx, ty))
    return marked


def patches(rows, width):
    """Groups of ink tiles, tiles fewer than GAP apart in one group."""
    marked = tiles_of(rows, width)
    groups, seen = [], set()
    for start in sorted(marked):
        if start in seen:
            continue
        seen.add(start)
        todo, group = [start], []
        while todo:
            tx, ty = todo.pop()
            group.append((tx, ty))
            for nx in range(tx - GAP, tx + GAP + 1):
                for ny in range(ty - GAP, ty + GAP + 1):
                    if (nx, ny) in marked and (nx, ny) not in seen:
                        seen.add((nx, ny))
                        todo.append((nx, ny))
        groups.append(group)
    return groups


def count_tile(rows, tile, width):
    tx, ty = tile
    hi = width - tx * TILE
    lo = max(0, width - (tx + 1) * TILE)
    mask = (1 << (hi - lo)) - 1
    return sum(bin((r >> lo) & mask).count("1") for r in rows[ty * TILE:(ty + 1) * TILE])


def near(page_path, ref_path, dx, dy, share):
    page, ref = read_pbm(page_path), read_pbm(ref_path)
    w, h = page.width, page.height
    ref_rows = placed(ref, w, h, dx, dy)
    rows = page.rows[:h] + [0] * (h - len(page.rows))
    near_ref, near_page = grown(ref_rows, w), grown(rows, w)
    wrong = [(a & ~nb) | (b & ~na) for a, b, na, nb in zip(rows, ref_rows, near_page, near_ref)]
    failed = 0
    for group in patches([a | b for a, b in zip(rows, ref_rows)], w):
        ink = sum(count_tile(ref_rows, t, w) for t in group)
        bad = sum(count_tile(wrong, t, w) for t in group)
        part = bad / ink if ink else float("inf") if bad else 0.0
        ok = part <= share
        xs, ys = [t[0] for t in group], [t[1] for t in group]
        print(f"patch x {min(xs) * TILE}-{min(w, (max(xs) + 1) * TILE) - 1} y {min(ys) * TILE}-"
              f"{min(h, (max(ys) + 1) * TILE) - 1}: {ink} ink pixels, {bad} wrong ({part:.2%})"
              f"{'' if ok else ' FAILED'}")
        failed += not ok
    if failed:
        print(f"{page_path}: {failed} patch(es) with more than {share:.1%} of their ink wrong", file=sys.stderr)
    return 1 if failed else 0


def side(left_path, dx, dy, right_path, out):
    left, right = read_pbm(left_path), read_pbm(right_path)
    w, h, bar = right.width, right.height, 48
    rows = placed(left, w, h, dx, dy)
    # The bar between them every other pixel, a grey where the picture is scaled down.
    checks = [int("10" * (bar // 2), 2) << w, int("01" * (bar // 2), 2) << w]
    joined = [(a << (w + bar)) | checks[y & 1] | b for y, (a, b) in enumerate(zip(rows, right.rows))]
    write_png(out, 2 * w + bar, h, joined)
    return 0


def number(text):
    try:
        return int(text)
    except ValueError:
        sys.exit(f"not a number: {text}")


def main(argv):
    if len(argv) == 4 and argv[1] == "png":
        p = read_pbm(argv[2])
        write_png(argv[3], p.width, p.height, p.rows)
        return 0
    if len(argv) == 4 and argv[1] == "same":
        return same(argv[2], argv[3])
    if len(argv) == 6 and argv[1] == "printed":
        return printed(argv[2], argv[3], number(argv[4]), number(argv[5]))
    if len(argv) == 7 and argv[1] == "near":
        try:
            share = float(argv[6])
        except ValueError:
            sys.exit(f"not a share: {argv[6]}")
        return near(argv[2], argv[3], number(argv[4]), number(argv[5]), share)
    if len(argv) == 7 and argv[1] == "side":
        return side(argv[2], number(argv[3]), number(argv[4]), argv[5], argv[6])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
