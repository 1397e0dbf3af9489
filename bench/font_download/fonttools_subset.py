#!/usr/bin/python3
"""The anchor of font_download: fontTools subsetting the same glyphs.

    fonttools_subset.py ROUNDS FONT TEXTFILE...

For each font: TTFont load, Subsetter populate (the text's characters) and
subset, save to memory; ROUNDS times, the median. Prints "FONT MICROSECONDS
BYTES" a line (the subset font's size). Python's own start is not timed.
"""
import io
import statistics
import sys
import time

from fontTools import subset
from fontTools.ttLib import TTFont


def once(path, text):
    start = time.perf_counter()
    font = TTFont(path)
    options = subset.Options()
    s = subset.Subsetter(options)
    s.populate(text=text)
    s.subset(font)
    out = io.BytesIO()
    font.save(out)
    return time.perf_counter() - start, len(out.getvalue())


def main():
    rounds = int(sys.argv[1])
    text = open(sys.argv[2], encoding="utf-8").read()
    for path in sys.argv[3:]:
        times, size = [], 0
        for _ in range(rounds):
            t, size = once(path, text)
            times.append(t)
        print(f"{path} {statistics.median(times) * 1e6:.0f} {size}", flush=True)


main()
