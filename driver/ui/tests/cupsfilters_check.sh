#!/bin/bash
# Every description of /usr/share/ppd/cupsfilters that parses: DC_PAPERSIZE is
# its *PaperDimension in tenths of a millimetre (±1) and no paper name is empty.
set -u
BUILD=$1
HOST=$BUILD/platform/spooler/nt/spoolhost
KELPPD=$BUILD/driver/description/kelppd
LIB=$BUILD/driver/ui/libkelduin.so
PPDS=/usr/share/ppd/cupsfilters
[ -d "$PPDS" ] || { echo "no $PPDS: nothing to check"; exit 0; }
T=$(mktemp -d /tmp/kelduin-cups-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root XDG_RUNTIME_DIR=$T/run QT_QPA_PLATFORM=offscreen
mkdir -p "$T/run" && chmod 700 "$T/run"
# One spoolhost for all of them.
n=0
: >"$T/commands"
for ppd in "$PPDS"/*.ppd; do
    "$KELPPD" --dump "$ppd" >/dev/null 2>&1 || continue
    n=$((n + 1))
    cp "$ppd" "$T/P$n.PPD"
    echo "$ppd" >>"$T/files"
    printf '%s\n' "add-driver D$n $LIB $T/P$n.PPD" "add-printer P$n D$n C:\\P$n.PRN" "caps P$n 3 --buffer" \
        "caps P$n 16 --buffer" >>"$T/commands"
done
[ "$n" -gt 0 ] || { echo "FAIL: no description parsed"; exit 1; }
"$HOST" shell <"$T/commands" >"$T/out" 2>>"$T/stderr" || { echo "FAIL: spoolhost"; cat "$T/out"; exit 1; }
python3 - "$T/files" "$T/out" <<'PY' || exit 1
import re, sys
files = open(sys.argv[1]).read().split()
out = open(sys.argv[2]).read().splitlines()
def entries(printer, code):
    i = next(k for k, l in enumerate(out) if l.startswith("DeviceCapabilitiesW %s %s with a buffer" % (printer, code)))
    rows = []
    for l in out[i + 1:]:
        if not l.startswith("  "): break
        rows.append(l.strip())
    return rows
for n, f in enumerate(files, 1):
    text = open(f, encoding="latin-1").read()
    order, dims = [], {}
    for m in re.finditer(r'^\*PageSize\s+([^/:\s]+)', text, re.M):
        if m.group(1) not in order: order.append(m.group(1))
    for m in re.finditer(r'^\*PaperDimension\s+([^/:\s]+)[^:]*:\s*"([\d.]+)\s+([\d.]+)"', text, re.M):
        dims.setdefault(m.group(1), (float(m.group(2)), float(m.group(3))))
    sizes, names = entries("P%d" % n, "DC_PAPERSIZE(3)"), entries("P%d" % n, "DC_PAPERNAMES(16)")
    assert len(sizes) == len(order) == len(names), (f, len(sizes), len(order), len(names))
    for key, row in zip(order, sizes):
        w, h = (int(x) for x in row.split(" x "))
        pw, ph = dims.get(key, (0, 0))
        ew, eh = int(pw * 25400 / 72 / 100), int(ph * 25400 / 72 / 100)
        assert abs(w - ew) <= 1 and abs(h - eh) <= 1, (f, key, w, h, ew, eh)
    assert all(x != '""' for x in names), (f, names)
print("ok: %d descriptions" % len(files))
PY
