#!/bin/bash
# The command-line hosts with no display at all: their usage, and the commands
# that show no window, answer; a command that shows one says it needs a
# display and exits 2, before it starts where the host knows, else when the
# window comes.
#     no_display_test.sh SPOOLHOST FIXTURE_DRIVER SPOOL95 SETUPHOST FIXTURE_WINDOW NETCTL
set -u
SPOOLHOST=$1 DRIVER=$2 SPOOL95=$3 SETUPHOST=$4 WINDOW=$5 NETCTL=$6
T=$(mktemp -d /tmp/no-display-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root XDG_RUNTIME_DIR=$T/run
mkdir -p "$T/run" && chmod 700 "$T/run"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QUORVEL_UI_SCRIPT QUORVEL_SPOOL_IDENTITY
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# run NAME PROGRAM [ARG...]: its output in $T/NAME.out and .err, its exit code in $rc.
run() {
    local name=$1
    shift
    "$@" >"$T/$name.out" 2>"$T/$name.err"
    rc=$?
}
needs_display() { grep -q "shows a window and needs a display" "$T/$1.err"; }

run usage "$SPOOLHOST"
[ "$rc" = 2 ] || fail "spoolhost's usage: exit $rc"
grep -q '^usage: spoolhost' "$T/usage.err" || fail "spoolhost's usage: $(cat "$T/usage.err")"
printf '*PPD-Adobe: "4.3"\n' >"$T/kel.ppd"
run setup "$SPOOLHOST" add-driver Fix "$DRIVER" "$T/kel.ppd"
[ "$rc" = 0 ] || fail "add-driver: $(cat "$T/setup.out" "$T/setup.err")"
run printer "$SPOOLHOST" add-printer P Fix 'C:\P.PRN'
[ "$rc" = 0 ] || fail "add-printer: $(cat "$T/printer.out" "$T/printer.err")"
run caps "$SPOOLHOST" caps P all
[ "$rc" = 0 ] || fail "caps: exit $rc: $(cat "$T/caps.err")"
grep -q '^DeviceCapabilitiesW P ' "$T/caps.out" || fail "caps: $(cat "$T/caps.out")"
run dump "$SPOOLHOST" dump
[ "$rc" = 0 ] && grep -q 'P' "$T/dump.out" || fail "dump: exit $rc"
for c in "docprops P --mode prompt,copy" "advdocprops P" "devprops P" "props P"; do
    name=${c%% *}
    run "$name" "$SPOOLHOST" $c
    [ "$rc" = 2 ] || fail "spoolhost $c: exit $rc"
    needs_display "$name" || fail "spoolhost $c: $(cat "$T/$name.err")"
done
grep -q 'DrvDocumentPropertySheets\|DrvDevicePropertySheets' "$T"/*.out && fail "a sheet started"
run docsilent "$SPOOLHOST" docprops P --mode copy --out "$T/dm"
[ "$rc" = 0 ] || fail "docprops without a window: exit $rc: $(cat "$T/docsilent.out")"

run usage95 "$SPOOL95"
[ "$rc" = 2 ] && grep -q '^usage: spool95' "$T/usage95.err" || fail "spool95's usage: exit $rc"
run printers "$SPOOL95" printers
[ "$rc" = 0 ] || fail "spool95 printers: exit $rc: $(cat "$T/printers.err")"
run drivers "$SPOOL95" drivers
[ "$rc" = 0 ] || fail "spool95 drivers: exit $rc"

run usagesetup "$SETUPHOST"
[ "$rc" = 2 ] && grep -q '^usage: setuphost' "$T/usagesetup.err" || fail "setuphost's usage: exit $rc"
run quiet "$SETUPHOST" "$WINDOW" ShowsNoWindow 41
[ "$rc" = 0 ] && grep -qx 'result 42' "$T/quiet.out" || fail "an export without a window: exit $rc: $(cat "$T/quiet.out")"
run window "$SETUPHOST" "$WINDOW" ShowsAWindow
[ "$rc" = 2 ] || fail "an export that shows a window: exit $rc"
needs_display window || fail "an export that shows a window: $(cat "$T/window.err")"
grep -q '^result' "$T/window.out" && fail "the export went on without a display"

run usagenet "$NETCTL"
[ "$rc" = 2 ] && grep -q '^usage: netctl' "$T/usagenet.err" || fail "netctl's usage: exit $rc"
run state "$NETCTL" state
[ "$rc" = 0 ] || fail "netctl state: exit $rc: $(cat "$T/state.err")"

grep -l "could not connect to display\|no Qt platform plugin" "$T"/*.err && fail "a host wanted a display"
exit $failed
