#!/usr/bin/env python3
"""Draws the pictures of the test page (run by hand; its output is kept beside it)."""
import math

def write_ppm(name, w, h, pixel):
    with open(name, 'wb') as f:
        f.write(b'P6\n# drawn by make_pictures.py\n%d %d\n255\n' % (w, h))
        for y in range(h):
            f.write(bytes(c for x in range(w) for c in pixel(x, y)))

def write_pgm(name, w, h, pixel):
    with open(name, 'wb') as f:
        f.write(b'P5\n%d %d\n255\n' % (w, h))
        for y in range(h):
            f.write(bytes(pixel(x, y) for x in range(w)))

def write_pbm(name, w, h, ink):
    with open(name, 'wb') as f:
        f.write(b'P4\n%d %d\n' % (w, h))
        for y in range(h):
            row = bytearray((w + 7) // 8)
            for x in range(w):
                if ink(x, y):
                    row[x // 8] |= 0x80 >> (x % 8)
            f.write(bytes(row))

def clamp(v):
    return max(0, min(255, int(round(v))))

seed = [12345]
def noise():
    seed[0] = (seed[0] * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed[0] >> 16) % 17 - 8

# A landscape: sky, sun, two ranges of hills and a lake.
def photo(x, y):
    w, h = 192.0, 144.0
    u, v = x / w, y / h
    sky = (90 + 120 * v, 140 + 90 * v, 230 - 20 * v)
    r, g, b = sky
    d = math.hypot(u - 0.72, v - 0.25)
    if d < 0.09:
        r, g, b = 255, 235, 120
    elif d < 0.16:
        t = (d - 0.09) / 0.07
        r, g, b = 255 * (1 - t) + r * t, 235 * (1 - t) + g * t, 120 * (1 - t) + b * t
    far = 0.55 + 0.06 * math.sin(u * 9.0) + 0.03 * math.sin(u * 23.0)
    near = 0.70 + 0.08 * math.sin(u * 5.0 + 1.0)
    if v > far:
        shade = 0.8 + 0.4 * (v - far)
        r, g, b = 70 * shade, 110 * shade, 80 * shade
    if v > near:
        shade = 1.2 - 0.9 * (v - near)
        r, g, b = 50 * shade, 140 * shade, 40 * shade
    if v > 0.86 and 0.15 < u < 0.6:
        r, g, b = 40 + 60 * (v - 0.86) * 5, 80 + 40 * u, 160 + 40 * (1 - u)
    n = noise()
    return clamp(r + n), clamp(g + n), clamp(b + n)

write_ppm('photo.ppm', 192, 144, photo)
write_pgm('ramp.pgm', 256, 1, lambda x, y: x)
write_pgm('tile.pgm', 16, 16, lambda x, y: 40 if (x // 4 + y // 4) % 2 else 215)

# A ring with a bar across, for the ROP samples and as a mask.
def logo(x, y):
    d = math.hypot(x - 63.5, y - 63.5)
    return 36 <= d <= 60 or (52 <= y <= 75 and 12 <= x <= 115)

write_pbm('logo.pbm', 128, 128, logo)
