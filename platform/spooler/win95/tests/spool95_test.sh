#!/bin/bash
# spool95 with the fixture monitor: call order, two printers at once, the codes.
set -u
BIN=$1
SPOOL=$BIN/spool95
T=$(mktemp -d /tmp/spool95-test-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root FIXTURE_MONITOR_LOG=$T/calls
fail() { echo "FAIL: $*"; echo "--- calls"; cat "$T/calls" 2>/dev/null; exit 1; }
mkdir -p "$QUORVEL_ROOT/c/windows/system"
ln -s "$BIN/tests/libspool95_fixture_monitor.so" "$QUORVEL_ROOT/c/windows/system/Fixture.DLL"

[ "$("$SPOOL" add-monitor Fix "Windows 95 x86" 'C:\WINDOWS\SYSTEM\Missing.DLL')" = "FALSE 126" ] || fail "missing library"
# A library without the monitor's entry.
ln -s "$BIN/libquorvel_wnet.so" "$QUORVEL_ROOT/c/windows/system/NoMon.DLL"
[ "$("$SPOOL" add-monitor Fix "Windows 95 x86" 'C:\WINDOWS\SYSTEM\NoMon.DLL')" = "FALSE 127" ] || fail "no entry"
[ -z "$("$SPOOL" monitors)" ] || fail "a failed monitor was registered"
[ "$("$SPOOL" add-monitor Fix "Windows 95 x86" 'C:\windows\system\fixture.dll')" = TRUE ] || fail add-monitor
[ "$(head -2 "$T/calls" | cut -d' ' -f1 | tr '\n' ' ')" = "DllEntryPoint InitializeMonitorEx " ] || fail "entry order"
[ "$("$SPOOL" add-monitor fix "Windows 95 x86" 'C:\windows\system\fixture.dll')" = "FALSE 3006" ] || fail "twice"
[ "$("$SPOOL" ports 2)" = "FIX1: | Fixture | Fixture Port | 1
FIX2: | Fixture | Fixture Port | 1" ] || fail "ports 2"
[ "$("$SPOOL" add-printer P1 FIX1:)" = TRUE ] || fail add-printer
[ "$("$SPOOL" add-printer P2 FIX2:)" = TRUE ] || fail add-printer
[ "$("$SPOOL" add-printer P3 NOPE:)" = "FALSE 1796" ] || fail "unknown port"
[ "$("$SPOOL" delete-monitor Fix)" = "FALSE 3008" ] || fail "monitor in use"
[ "$("$SPOOL" delete-monitor Other)" = "FALSE 3000" ] || fail "unknown monitor"
[ "$("$SPOOL" add-port Fix)" = TRUE ] && grep -qx "AddPort Fix" "$T/calls" || fail add-port

head -c 5000 /dev/urandom >"$T/doc"
: >"$T/calls"
printf 'print P1 %s\nprint P2 %s\nprint P1 %s\nwait P1\nwait P2\njobs P1\njobs P2\n' "$T/doc" "$T/doc" "$T/doc" |
    "$SPOOL" shell >"$T/out" || fail shell
grep -c '^[0-9]* done 5000$' "$T/out" | grep -qx 3 || fail "jobs: $(cat "$T/out")"
# Each printer opens its port once and keeps it; the two jobs of P1 run in order.
[ "$(grep -c '^OpenPort FIX1:' "$T/calls")" = 1 ] || fail "FIX1 opened more than once"
grep -q '^ClosePort' "$T/calls" && fail "port closed between jobs"
awk '/^StartDocPort FIX1/ { s++ } /^EndDocPort FIX1/ { e++ } s - e > 1 { bad = 1 } END { exit bad }' "$T/calls" ||
    fail "P1 jobs overlap"
# P2's job starts before P1's first one ends: one worker per printer.
first_end=$(grep -n '^EndDocPort FIX1' "$T/calls" | head -1 | cut -d: -f1)
p2_start=$(grep -n '^StartDocPort FIX2' "$T/calls" | head -1 | cut -d: -f1)
[ "$p2_start" -lt "$first_end" ] || fail "printers not concurrent"
[ "$("$SPOOL" delete-printer P1)" = TRUE ] && [ "$("$SPOOL" delete-printer P2)" = TRUE ] || fail delete-printer
[ "$("$SPOOL" delete-monitor Fix)" = TRUE ] && [ -z "$("$SPOOL" monitors)" ] || fail delete-monitor
echo PASS
