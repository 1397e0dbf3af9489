#!/bin/bash
# The upgrade and the printer events inside spoolhost, checked on its dump:
# an old record and an old tray table brought to the current form (once),
# the spool helper's language, the user-mode driver switch and the maker's
# print processor, the impersonation of a cache refresh, the help folder and
# the watermark file.
#     upgrade_e2e.sh <build> <data>
set -u
BUILD=$1 DATA=$2
source "$(dirname "$0")/e2e_lib.sh" upgrade
WIN=$QUORVEL_ROOT/c/windows
value() { host getdata "$1" "$2" | sed -n 's/.* bytes \([0-9A-F]*\).*/\1/p'; }
# The dump's lines of one printer.
# An ini file's lines without their CR.
ini() { tr -d '\r' <"$1"; }
printer() { host dump | awk -v p="printer $1" '$0 == p {on=1; print; next} /^printer |^driver /{on=0} on'; }

host add-driver D4100 "$LIB" "$DATA/QV4100.PPD" >/dev/null || die "add-driver"
# A new printer runs event 3: the maker's print processor and the record of this driver.
host add-printer P D4100 'C:\P.PRN' >"$T/add" || die "add-printer: $(cat "$T/add")"
printer P | grep -q "processor saldren" || fail "event 3 gave no maker's processor: $(printer P | head -5)"
host processors | grep -qx "  saldren" || fail "saldren not added: $(host processors)"
ini "$WIN/win.ini" | grep -qx 'SplLang=2052' || fail "SplLang at the first event: $(ini "$WIN/win.ini")"
grep -q 'Jessaly.HLP' "$QUORVEL_ROOT/registry/hklm.reg" || fail "no help folder in the hive"
grep -q 'SYSTEM\\\\SPOOL\\\\DRIVERS\\\\W32X86\\\\2' "$QUORVEL_ROOT/registry/hklm.reg" || fail "the help folder's path"
[ -z "$(value P SPLUserModePrinterDriver)" ] || fail "the user-mode switch without Telmund.DLL"

# ---- the record and the tray table ---------------------------------------------------------
id=$("$KELPPD" --dump "$DIR/QV4100.PPD" | sed -n 's/^description 0x\([0-9A-F]*\) .*/\1/p')
[ -n "$id" ] || die "no description id"
old=$(python3 - "$id" <<'PY'
import struct, sys
rec = bytearray(100)
struct.pack_into("<HHIIII", rec, 0, 0x409, 100, 1, 4096 * 1024, 30, 300)
struct.pack_into("<H", rec, 20, 3)
struct.pack_into("<HH", rec, 40, int(sys.argv[1], 16), 2)
rec[44] = 1
rec[45] = 0
for i in range(60, 100): rec[i] = i
print(rec.hex().upper())
PY
)
table=$(python3 - <<'PY'
def w(s): return s.encode("utf-16-le") + b"\0\0"
print((w("Upper") + w("A4") + w("") + b"\0\0").hex().upper())
PY
)
printf '%s\n' "setdata P PrinterDataSize dword 100" "setdata P PrinterData binary $old" \
    "setdata P TrayFormSize dword $((${#table} / 2))" "setdata P TrayFormTable binary $table" | host shell >/dev/null ||
    die "setdata"
out=$(host upgrade P)
[ "${out%%,*}" = "DrvUpgradePrinter P: success" ] || fail "upgrade: $out"
new=$(value P PrinterData)
python3 - "$old" "$new" <<'PY' || fail "the record: $new"
import sys
old, new = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])
assert len(new) == 108, len(new)
assert new[:4] == bytes.fromhex("0A046C00"), new[:4].hex()
assert new[4:100] == old[4:100], (new[4:100].hex(), old[4:100].hex())
assert new[100:] == bytes(8), new[100:].hex()
PY
[ "$(value P PrinterDataSize)" = "6C000000" ] || fail "record size value: $(value P PrinterDataSize)"
want=$(python3 - <<'PY'
import struct
def w(s): return s.encode("utf-16-le") + b"\0\0"
body = w("Upper") + w("A4") + w("") + b"\0\0" + b"\0\0"
print((struct.pack("<H", len(body) + 2) + body).hex().upper())
PY
)
[ "$(value P TrayFormTable)" = "$want" ] || fail "the tray table: $(value P TrayFormTable), want $want"
host dump >"$T/once"
host upgrade P >/dev/null
host dump >"$T/twice"
diff -u "$T/once" "$T/twice" || fail "a second upgrade changed something"
# The driver cannot open the printer with every right: the spooler's note, then the answer.
out=$(host --as user upgrade P)
[ "$(printf '%s\n' "$out" | grep -c '^OpenPrinterW P: 5$')" = 1 ] || fail "a user's upgrade opened the printer: $out"
printf '%s\n' "$out" | grep -qx "DrvUpgradePrinter P: failure, error 87" || fail "a user's upgrade: $out"
# A set language is kept; only a choice on the printer sheet overwrites it.
printf '[Fevrin]\nSplLang=1031\n' >"$WIN/win.ini"
host upgrade P >/dev/null
ini "$WIN/win.ini" | grep -qx 'SplLang=1031' || fail "the upgrade overwrote SplLang"

# ---- events -----------------------------------------------------------------------------
: >"$DIR/Telmund.DLL"
host delete-printer P >/dev/null
printf '[:dellowin:]\n[P]\nCurrent=Draft\nOther=1\n' >"$WIN/corsty.ini"
host add-printer P D4100 'C:\P.PRN' >/dev/null || fail "add-printer again"
[ "$(value P SPLUserModePrinterDriver)" = "$(printf 'Telmund' | iconv -t UTF-16LE | xxd -p -u | tr -d '\n')0000" ] ||
    fail "the user-mode switch: $(value P SPLUserModePrinterDriver)"
ini "$WIN/corsty.ini" | grep -q '^Current' && fail "Current kept without watermarks"
ini "$WIN/corsty.ini" | grep -qx 'Other=1' || fail "the watermark section lost its other keys"
# With the maker's processor the document sheet shows the Watermark page.
printf '%s\n' 'dialog CommonPropertySheetUI' "dump $T/doc.txt" 'press 2' >"$T/doc.script"
QUORVEL_UI_SCRIPT=$T/doc.script host docprops P --mode prompt,copy >/dev/null
grep -q '^page [0-9] "Watermark" 210$' "$T/doc.txt" || fail "no Watermark page: $(head -6 "$T/doc.txt")"
# Event 4 changes nothing.
host dump >"$T/before4"
out=$(host event P 4)
[ "${out%%,*}" = "DrvPrinterEvent P 4: success" ] || fail "event 4: $out"
host dump >"$T/after4"
diff -u "$T/before4" "$T/after4" || fail "event 4 changed something"
# Event 5 as a user: the spooler's own identity while it writes, the client's back at the end.
host set-printer P --processor WinPrint >/dev/null
out=$(host --as user cache-refresh P)
printf '%s\n' "$out" >"$T/refresh"
[ "$(sed -n 1p "$T/refresh")" = "DrvPrinterEvent P 5: success, error 0" ] || [ "${out%%,*}" = "DrvPrinterEvent P 5: success" ] ||
    fail "event 5: $out"
[ "$(grep -n '^revert$' "$T/refresh" | cut -d: -f1)" -lt "$(grep -n '^impersonate$' "$T/refresh" | cut -d: -f1)" ] 2>/dev/null ||
    fail "revert, then impersonate: $out"
grep -q ': 5$' "$T/refresh" && fail "a write refused under the spooler's identity: $out"
printer P | grep -q "processor saldren" || fail "event 5 gave no maker's processor"
out=$(QUORVEL_ABSENT_MODULES=spoolss.dll host cache-refresh P)
[ "${out%%,*}" = "DrvPrinterEvent P 5: failure" ] || fail "event 5 without spoolss.dll: $out"

exit $failed
