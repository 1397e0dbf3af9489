#!/bin/bash
# spoolhost with the fixture driver: driver loading and events, identity, the
# driver calls of applications, held jobs, two hosts at once on one root,
# damaged store files and a stable dump.
set -u
HOST=$1
DRIVER=$2
T=$(mktemp -d /tmp/spoolnt-test-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root FIXTURE_DRIVER_LOG=$T/calls XDG_RUNTIME_DIR=$T/run QT_QPA_PLATFORM=offscreen
unset QUORVEL_SPOOL_IDENTITY FIXTURE_DRIVER_QUERY FIXTURE_DRIVER_DEVMODE FIXTURE_DRIVER_IMPERSONATE FIXTURE_DRIVER_WRITE
mkdir -p "$T/run" && chmod 700 "$T/run"
fail() { echo "FAIL: $*"; echo "--- calls"; cat "$T/calls" 2>/dev/null; exit 1; }
host() { "$HOST" "$@" 2>>"$T/stderr"; }
printf '*PPD-Adobe: "4.3"\n' >"$T/kel.ppd"
printf 'help\n' >"$T/kel.hlp"

# One process: the driver is initialised once, its events come in order, and it is detached at the end.
printf '%s\n' "add-driver Fix $DRIVER $T/kel.ppd $T/kel.hlp" 'add-printer P1 Fix C:\P1.PRN' \
    'add-printer P2 Fix C:\P2.PRN' 'delete-printer P2' | host shell >"$T/out" || fail "shell: $(cat "$T/out")"
[ "$(grep -c 'success, error 0' "$T/out")" = 4 ] || fail "setup: $(cat "$T/out")"
[ "$(cat "$T/calls")" = "DllInitialize 1
DrvPrinterEvent P1 3 0 0
DrvPrinterEvent P2 3 0 0
DrvPrinterEvent P2 4 0 0
DllInitialize 0" ] || fail "driver calls"
[ -e "$QUORVEL_ROOT/c/windows/system/spool/drivers/w32x86/2/kel.hlp" ] || fail "help file not copied"
[ "$(host getdata P2 Anything | head -1)" = "OpenPrinterW P2: failure, error 1801" ] || fail "deleted printer"

# A new driver: the printer's upgrade gets the old driver's directory.
host add-driver Fix2 "$DRIVER" "$T/kel.ppd" >/dev/null || fail add-driver
: >"$T/calls"
[ "$(host set-driver P1 Fix2)" = "SetPrinterW P1 driver Fix2: success, error 0" ] || fail set-driver
grep -qx 'DrvUpgradePrinter 1 P1 C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2' "$T/calls" || fail "upgrade call"
[ "$(host set-driver P1 Nosuch)" = "SetPrinterW P1 driver Nosuch: failure, error 1797" ] || fail "unknown driver"

# Identity: a user's write is refused, an administrator's goes through, also by the environment.
[ "$(host --as user setdata P1 Permission dword 1)" = "SetPrinterDataW P1 Permission: failure, error 5
SetPrinterDataW Permission: 5" ] || fail "user write"
[ "$(QUORVEL_SPOOL_IDENTITY=user host setdata P1 Permission dword 1 | head -1)" = \
    "SetPrinterDataW P1 Permission: failure, error 5" ] || fail "user by environment"
[ "$(host --as admin setdata P1 Permission dword 1)" = "SetPrinterDataW P1 Permission: success, error 0" ] ||
    fail "admin write"
[ "$(host getdata P1 Permission | tail -1)" = "  REG_DWORD 4 bytes 01000000 (1)" ] || fail getdata

# A cache refresh run as the spooler: revert, the driver's write, impersonate; without it the write is refused.
out=$(echo 'event P1 5' | FIXTURE_DRIVER_IMPERSONATE=1 FIXTURE_DRIVER_WRITE=FreeMem host --as user shell)
[ "$out" = "DrvPrinterEvent P1 5: success, error 0
revert
impersonate" ] || fail "impersonation: $out"
grep -qx 'SetPrinterDataW FreeMem 0' "$T/calls" || fail "spooler's write"
out=$(FIXTURE_DRIVER_WRITE=FreeMem host --as user cache-refresh P1)
[ "$out" = "DrvPrinterEvent P1 5: success, error 5
SetPrinterDataW FreeMem: 5" ] || fail "refused write: $out"

# Application calls reach the driver with their arguments.
head -c 772 /dev/zero >"$T/dm.bin"
printf '\x04\x01\x0a\x04\xdc\x00\x28\x02' | dd of="$T/dm.bin" bs=1 seek=64 conv=notrunc 2>/dev/null
: >"$T/calls"
host caps P1 2 --buffer --devmode "$T/dm.bin" >"$T/out" || fail "caps: $(cat "$T/out")"
[ "$(grep -v DllInitialize "$T/calls")" = "DrvDeviceCapabilities printer P1 device P1 code 2 output none devmode 772 bytes
DrvDeviceCapabilities printer P1 device P1 code 2 output yes devmode 772 bytes" ] || fail "caps calls"
[ "$(sed -n 3,4p "$T/out" | tr -d ' ' | tr '\n' ,)" = "1,9," ] || fail "caps values: $(cat "$T/out")"
: >"$T/calls"
head -c 300 /dev/urandom >"$T/back.bin"
FIXTURE_DRIVER_DEVMODE=$T/back.bin host convert P1 convert --count 400 --in "$T/dm.bin" --out "$T/conv.bin" \
    >"$T/out" || fail "convert: $(cat "$T/out")"
grep -qx 'DrvConvertDevMode P1 in 772 bytes out yes size 400 mode 1' "$T/calls" || fail "convert call"
grep -q 'success, error 0, count 300$' "$T/out" && cmp -s "$T/back.bin" "$T/conv.bin" || fail "convert output"
[ "$(host convert P1 driver-default --count 10 | grep -o 'failure, error 122, count 772')" ] || fail "short convert"
: >"$T/calls"
FIXTURE_DRIVER_DEVMODE=$T/dm.bin host docprops P1 --mode copy,modify --in "$T/dm.bin" --out "$T/props.bin" \
    >"$T/out" || fail "docprops: $(cat "$T/out")"
[ "$(grep -v DllInitialize "$T/calls" | tail -1)" = "DrvDocumentProperties window 0 printer P1 device P1 out yes in 772 bytes mode 10" ] ||
    fail "docprops call"
cmp -s "$T/dm.bin" "$T/props.bin" || fail "docprops output"
: >"$T/calls"
FIXTURE_DRIVER_DEVMODE=$T/dm.bin host advdocprops P1 --in "$T/dm.bin" --out "$T/adv.bin" >"$T/out" ||
    fail "advdocprops: $(cat "$T/out")"
grep -q "^AdvancedDocumentPropertiesW P1: 1, error [0-9]*$" "$T/out" || fail "advdocprops answer: $(cat "$T/out")"
[ "$(grep -v DllInitialize "$T/calls" | tail -1)" = "DrvAdvancedDocumentProperties window 0 printer P1 device P1 out yes in 772 bytes" ] ||
    fail "advdocprops call"
cmp -s "$T/dm.bin" "$T/adv.bin" || fail "advdocprops output"
# The printer sheet: as the administrator with every right, as a user without the right to change.
: >"$T/calls"
host devprops P1 >"$T/out"
grep -q "^CommonPropertySheetUIW P1 DrvDevicePropertySheets: -1, result 0, error [0-9]*$" "$T/out" ||
    fail "devprops answer: $(cat "$T/out")"
grep -qx "DrvDevicePropertySheets flags 0 printer P1 name P1" "$T/calls" || fail "devprops as admin: $(cat "$T/calls")"
: >"$T/calls"
host --as user devprops P1 >/dev/null
grep -qx "DrvDevicePropertySheets flags 1 printer P1 name P1" "$T/calls" || fail "devprops as user: $(cat "$T/calls")"
for who in admin user; do
    : >"$T/calls"
    out=$(host --as $who props P1)
    [ "${out%%,*}" = "PrinterPropertiesW P1: success" ] || fail "props as $who: $out"
    grep -qx "PrinterProperties window 0 printer P1" "$T/calls" || fail "props call as $who: $(cat "$T/calls")"
done

# Held jobs: the driver's refusal holds the job with its reason; after its consent the port gets the data.
host add-printer H Fix2 'C:\HELD.PRN' >/dev/null && host set-printer H --hold on >/dev/null || fail "hold printer"
head -c 5000 /dev/urandom >"$T/doc"
out=$(FIXTURE_DRIVER_QUERY='FALSE A4 not loaded in tray ' host print H "$T/doc" --devmode "$T/dm.bin")
[ "$out" = 'job 1 held: "A4 not loaded in tray "' ] || fail "print: $out"
[ ! -e "$QUORVEL_ROOT/c/HELD.PRN" ] || fail "held job reached the port"
grep -qx 'DevQueryPrintEx H level 1 devmode 772 bytes buffer 256' "$T/calls" || fail "query call"
host jobs H | grep -qF "job 1 held, 5000 bytes, document $T/doc, status \"A4 not loaded in tray \"" ||
    fail "jobs: $(host jobs H)"
[ "$(FIXTURE_DRIVER_QUERY=TRUE host resume H 1)" = "job 1 printed" ] || fail resume
cmp -s "$T/doc" "$QUORVEL_ROOT/c/HELD.PRN" || fail "port file"
[ "$(host jobs H)" = "jobs H: success, error 0" ] || fail "job left after printing"
FIXTURE_DRIVER_QUERY='FALSE no' host print H "$T/doc" >/dev/null
[ "$(host delete-job H 2)" = "DeleteJob H 2: success, error 0" ] && [ "$(host delete-job H 2)" = \
    "DeleteJob H 2: failure, error 87" ] || fail delete-job
# Without the hold attribute the data goes straight to the port, replacing what was there.
printf 'short' >"$T/small"
[ "$(host print P1 "$T/small")" = "job 3 printed" ] && cmp -s "$T/small" "$QUORVEL_ROOT/c/P1.PRN" || fail "direct job"

# Two hosts at once on one root: nothing is lost.
for who in a b; do
    for i in $(seq 1 200); do echo "setdata P1 V$who$i dword $i"; done >"$T/in-$who"
    for i in $(seq 1 50); do echo "add-form F$who$i 1000$i 2000$i"; done >>"$T/in-$who"
done
host shell <"$T/in-a" >"$T/out-a" &
first=$!
host shell <"$T/in-b" >"$T/out-b"
wait $first
[ "$(cat "$T/out-a" "$T/out-b" | grep -c 'success, error 0')" = 500 ] || fail "parallel writes: $(grep -v success "$T/out-a" "$T/out-b" | head)"
host dump >"$T/dump1" || fail dump
[ "$(grep -c '^  data V[ab][0-9]* REG_DWORD' "$T/dump1")" = 400 ] || fail "printer data in dump"
[ "$(grep -c '^form user .*F[ab][0-9]*$' "$T/dump1")" = 100 ] || fail "forms in dump"
grep -qx '  data Va200 REG_DWORD C8000000' "$T/dump1" || fail "value in dump"
host dump >"$T/dump2" && cmp -s "$T/dump1" "$T/dump2" || fail "dump not stable"

# A store file edited into garbage: an error on read, and it stays byte for byte.
forms=$QUORVEL_ROOT/spool/nt/forms.txt
printf 'quorvel-spooler forms 1\nform \x01\x02 garbage\n' >"$forms"
cp "$forms" "$T/forms.bad"
[ "$(host forms)" = "EnumFormsW: failure, error 1009" ] || fail "damaged forms read"
[ "$(host add-form Another 10 10)" = "AddFormW Another: failure, error 1009" ] || fail "damaged forms write"
[ "$(host dump)" = "dump: failure, error 1009" ] || fail "damaged dump"
cmp -s "$forms" "$T/forms.bad" || fail "damaged file changed"

[ "$(host frobnicate 2>&1)" = "frobnicate: unknown subcommand frobnicate" ] || fail "usage"
# Under the sanitizers, a report in any host's stderr fails the test.
! grep -q 'Sanitizer\|runtime error' "$T/stderr" 2>/dev/null || fail "sanitizer: $(cat "$T/stderr")"
echo PASS
