#!/bin/bash
# libkelduin.so inside spoolhost: the cache file, conversions, silent document
# properties, capabilities against reviewed text, and held jobs.
# QUORVEL_UPDATE_GOLDENS=1 writes the reviewed files anew (review the diff).
set -u
BUILD=$1 DATA=$2 GOLDEN=$3
HOST=$BUILD/platform/spooler/nt/spoolhost
KELPPD=$BUILD/driver/description/kelppd
LIB=$BUILD/driver/ui/libkelduin.so
T=$(mktemp -d /tmp/kelduin-e2e-XXXXXX)
trap 'chmod -R u+w "$T"; rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root XDG_RUNTIME_DIR=$T/run QT_QPA_PLATFORM=offscreen
unset QUORVEL_SPOOL_IDENTITY
mkdir -p "$T/run" && chmod 700 "$T/run"
fail() { echo "FAIL: $*"; exit 1; }
host() { "$HOST" "$@" 2>>"$T/stderr"; }
DIR=$QUORVEL_ROOT/c/windows/system/spool/drivers/w32x86/2

# A new printer gets the maker's print processor from the driver; these keep the built-in one.
for f in QV4100 QV2100H QVTRAY; do
    printf '%s\n' "add-driver D$f $LIB $DATA/$f.PPD" "add-printer $f D$f C:\\$f.PRN" "set-printer $f --processor WinPrint"
done | host shell >/dev/null || fail "set-up"

# The cache file: made by the first query, kept by the next, the same bytes as
# the tool writes, and the same description read back.
rm -f "$DIR/QV4100.BPD"
host caps QV4100 2 >/dev/null || fail "caps"
[ -f "$DIR/QV4100.BPD" ] || fail "no cache file"
inode=$(stat -c %i "$DIR/QV4100.BPD")
host caps QV4100 2 >/dev/null
[ "$(stat -c %i "$DIR/QV4100.BPD")" = "$inode" ] || fail "a fresh cache was rewritten"
cp "$DIR/QV4100.BPD" "$T/ours.bpd"
"$KELPPD" --write-bpd "$DIR/QV4100.PPD" || fail "kelppd --write-bpd"
cmp "$T/ours.bpd" "$DIR/QV4100.BPD" || fail "the tool writes other bytes"
cmp <("$KELPPD" --dump --via-bpd "$DIR/QV4100.PPD") <("$KELPPD" --dump "$DIR/QV4100.PPD") || fail "via-bpd dump"
# The tool's rename freed the first file's inode, which a later write may be
# given again: compare against the file the reader below holds.
inode=$(stat -c %i "$DIR/QV4100.BPD")

# A reader holding the old file mapped reads it whole after a rewrite: it says "ready" once
# the file is mapped, and copies the mapping out when told "go".
coproc READER {
    python3 -c '
import mmap, sys
f = open(sys.argv[1], "rb"); m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
print("ready", flush=True)
sys.stdin.readline()
open(sys.argv[2], "wb").write(m[:])
' "$DIR/QV4100.BPD" "$T/mapped"
}
reader=$READER_PID
read -r -t 30 -u "${READER[0]}" said && [ "$said" = ready ] || fail "the mapped reader did not start"
sed -i 's/\*FileVersion: "1.25"/*FileVersion: "1.26"/' "$DIR/QV4100.PPD"
host caps QV4100 2 >/dev/null
echo go >&"${READER[1]}"
wait $reader || fail "the mapped reader died"
cmp "$T/mapped" "$T/ours.bpd" || fail "the mapped reader saw other bytes"
new=$(stat -c %i "$DIR/QV4100.BPD")
[ "$new" != "$inode" ] || fail "a new FileVersion kept the cache"
# An edit that keeps the FileVersion changes the description's id.
echo '*% an edit' >>"$DIR/QV4100.PPD"
host caps QV4100 2 >/dev/null
[ "$(stat -c %i "$DIR/QV4100.BPD")" != "$new" ] || fail "an edit kept the cache"
head -c 344 "$T/ours.bpd" >"$DIR/QV4100.BPD"
host caps QV4100 2 >/dev/null
[ "$(stat -c %s "$DIR/QV4100.BPD")" -gt 344 ] || fail "a 344-byte cache was kept"
chmod a-w "$DIR"
rm -f "$T/ro.out"
out=$(host caps QV4100 2)
chmod u+w "$DIR"
[ "$out" = "DeviceCapabilitiesW QV4100 DC_PAPERS(2): 4, error 0" ] || [ "${out%%,*}" = "DeviceCapabilitiesW QV4100 DC_PAPERS(2): 4" ] ||
    fail "read-only folder: $out"

# Conversions.
out=$(host convert QV4100 convert351 --count 299)
[ "$out" = "DrvConvertDevMode QV4100 mode 2 count 299: failure, error 122, count 300" ] || fail "351 short: $out"
"$KELPPD" --default-devmode "$DATA/QV4100.PPD" >"$T/default.dm"
out=$(host convert QV4100 convert351 --count 300 --in "$T/default.dm" --out "$T/351.dm")
[ "$out" = "DrvConvertDevMode QV4100 mode 2 count 300: success, error 0, count 300" ] || fail "351: $out"
python3 - "$T/351.dm" <<'PY' || fail "351 layout"
import struct, sys
b = open(sys.argv[1], "rb").read()
spec, drv, size, extra = struct.unpack_from("<HHHH", b, 64)
assert (len(b), size, spec, drv, extra) == (300, 188, 0x320, 0x350, 112), (len(b), size, hex(spec), hex(drv), extra)
PY
out=$(host convert QV4100 driver-default --count 772 --out "$T/dd.dm")
[ "${out%%:*}" = "DrvConvertDevMode QV4100 mode 4 count 772" ] && [ "${out##*: }" != "${out##*: success}" ] ||
    fail "driver default: $out"
python3 - "$T/dd.dm" <<'PY' || fail "driver default layout"
import struct, sys
b = open(sys.argv[1], "rb").read()
spec, drv, size, extra = struct.unpack_from("<HHHH", b, 64)
assert (len(b), size, extra, spec, drv) == (772, 220, 552, 0x401, 0x40A)
assert b[224:228] == b"PRIV", b[224:228]
assert struct.unpack_from("<I", b, 220 + 208)[0] == 0x800
PY
[ -n "${QUORVEL_UPDATE_GOLDENS:-}" ] && cp "$T/dd.dm" "$GOLDEN/QV4100.driver-default"
cmp "$T/dd.dm" "$GOLDEN/QV4100.driver-default" || fail "driver default differs from the reviewed bytes"
out=$("$HOST" shell 2>>"$T/stderr" <<<'convert Nosuch driver-default --count 772')
[ "${out%%,*}" = "DrvConvertDevMode Nosuch mode 4 count 772: failure" ] || fail "unknown printer: $out"

# Silent document properties: a caller's 212-byte devmode comes back as 212
# bytes; a host-based printer without the maker's processor prints one copy.
head -c 212 "$T/default.dm" >"$T/212.dm"
printf '\xd4\x00\x00\x00' | dd of="$T/212.dm" bs=1 seek=68 conv=notrunc 2>/dev/null
host docprops QV4100 --mode copy --in "$T/212.dm" --out "$T/212.out" >/dev/null || fail "docprops 212"
[ "$(stat -c %s "$T/212.out")" = 212 ] || fail "212 bytes in, $(stat -c %s "$T/212.out") out"
"$KELPPD" --default-devmode "$DATA/QV2100H.PPD" >"$T/h.dm"
"$KELPPD" --edit-devmode "$T/h.dm" "$T/h5.dm" dmCopies=5 dmFields=0x14713 >/dev/null || fail "edit-devmode"
host docprops QV2100H --mode copy --in "$T/h5.dm" --out "$T/h5.out" >/dev/null || fail "docprops copies"
python3 -c "import struct,sys; sys.exit(struct.unpack_from('<h', open('$T/h5.out','rb').read(), 86)[0] != 1)" ||
    fail "5 copies kept without the maker's processor"

# Capabilities against reviewed text.
printf 'caps %s all --buffer\n' QV4100 QV2100H QVTRAY | host shell >"$T/caps" || fail "caps"
for f in QV4100 QV2100H QVTRAY; do
    awk -v p="$f" '/^DeviceCapabilitiesW /{keep = $2 == p} keep' "$T/caps" >"$T/caps.$f"
    [ -n "${QUORVEL_UPDATE_GOLDENS:-}" ] && cp "$T/caps.$f" "$GOLDEN/caps.$f.txt"
    diff -u "$GOLDEN/caps.$f.txt" "$T/caps.$f" || fail "caps $f differ"
done

# With no display at all the capabilities answer the same; a sheet needs one.
[ "$(env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$HOST" caps QV4100 all --buffer 2>/dev/null)" = \
    "$(cat "$T/caps.QV4100")" ] || fail "caps without a display"
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$HOST" docprops QV4100 --mode prompt >/dev/null 2>"$T/nodisplay"
[ $? = 2 ] && grep -q "needs a display" "$T/nodisplay" || fail "a sheet without a display: $(cat "$T/nodisplay")"

# Held jobs: a tray table without A4, then with it.
printf 'job data\n' >"$T/job.prn"
host set-printer QVTRAY --hold on >/dev/null || fail "hold"
"$KELPPD" --default-devmode "$DATA/QVTRAY.PPD" >"$T/t.dm"
"$KELPPD" --edit-devmode "$T/t.dm" "$T/a4.dm" dmPaperSize=9 dmDefaultSource=15 dmFields=0x10713 >/dev/null
table() { python3 - "$@" <<'PY'
import struct, sys
def w(s): return s.encode("utf-16-le") + b"\0\0"
body = b"".join(w(t) + w(f) + w("") + b"\0\0" for t, f in zip(sys.argv[1::2], sys.argv[2::2])) + b"\0\0"
print((struct.pack("<H", len(body) + 2) + body).hex())
PY
}
settable() {
    local hex
    hex=$(table "$@")
    printf '%s\n' "setdata QVTRAY TrayFormSize dword $(( ${#hex} / 2 ))" "setdata QVTRAY TrayFormTable binary $hex" |
        host shell >/dev/null || fail "tray table"
}
settable Tray1 Letter
out=$(host print QVTRAY "$T/job.prn" --devmode "$T/a4.dm")
[ "$out" = 'job 1 held: "A4 not loaded in tray "' ] || fail "A4 job: $out"
host jobs QVTRAY | grep -q 'status "A4 not loaded in tray "' || fail "jobs"
settable Tray1 Letter Tray2 A4
out=$(host resume QVTRAY 1)
[ "${out#*printed}" != "$out" ] || fail "resume: $out"
cmp "$T/job.prn" "$QUORVEL_ROOT/c/QVTRAY.PRN" || fail "port file"
# An explicit tray that holds A4 prints; one that holds another paper does not.
"$KELPPD" --edit-devmode "$T/a4.dm" "$T/a4t2.dm" dmDefaultSource=257 dmFields=0x10713 >/dev/null
out=$(host print QVTRAY "$T/job.prn" --devmode "$T/a4t2.dm")
[ "${out#*printed}" != "$out" ] || fail "A4 from Tray2: $out"
"$KELPPD" --edit-devmode "$T/a4.dm" "$T/a4t1.dm" dmDefaultSource=1 dmFields=0x10713 >/dev/null
out=$(host print QVTRAY "$T/job.prn" --devmode "$T/a4t1.dm")
[ "$out" = 'job 3 held: "A4 not loaded in tray Tray1"' ] || fail "A4 from Tray1: $out"
# Manual feed with a paper the description lacks; a resolution it lacks.
"$KELPPD" --edit-devmode "$T/t.dm" "$T/man.dm" dmPaperSize=11 dmDefaultSource=4 dmFields=0x10713 >/dev/null
out=$(host print QVTRAY "$T/job.prn" --devmode "$T/man.dm")
[ "$out" = 'job 4 held: "Paper size not supported on the device"' ] || fail "manual feed: $out"
"$KELPPD" --edit-devmode "$T/t.dm" "$T/1200.dm" dmPrintQuality=1200 dmPaperSize=1 dmFields=0x10713 >/dev/null
out=$(host print QVTRAY "$T/job.prn" --devmode "$T/1200.dm")
[ "$out" = 'job 5 held: "Invalid resolution."' ] || fail "1200 dpi: $out"
# A translation's text is no format: its two names go where its markers are,
# and further markers of any kind stand as written. The library's texts are
# the table beside it: a copy of the library with its own table.
mkdir -p "$T/text" && cp "$LIB" "$T/text/"
sed 's/^1057\t.*/1057\t%s %d%n not loaded in tray %s %s \x80/' "$BUILD/driver/ui/kelduin.str" >"$T/text/kelduin.str"
host add-driver DQVTRAY "$T/text/libkelduin.so" "$DATA/QVTRAY.PPD" >/dev/null || fail "the copy's driver"
out=$(host print QVTRAY "$T/job.prn" --devmode "$T/a4t1.dm")
[ "$out" = 'job 6 held: "A4 %d%n not loaded in tray Tray1 %s €"' ] || fail "a text with other markers: $out"
echo ok
