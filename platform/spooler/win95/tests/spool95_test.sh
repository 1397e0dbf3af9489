#!/bin/bash
# spool95 with the fixture monitor: call order, two printers at once, the codes.
set -u
BIN=$1
NOMON=$2  # any library without the monitor's entry
SPOOL=$BIN/spool95
T=$(mktemp -d /tmp/spool95-test-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root FIXTURE_MONITOR_LOG=$T/calls
fail() { echo "FAIL: $*"; echo "--- calls"; cat "$T/calls" 2>/dev/null; exit 1; }
mkdir -p "$QUORVEL_ROOT/c/windows/system"
ln -s "$BIN/tests/libspool95_fixture_monitor.so" "$QUORVEL_ROOT/c/windows/system/Fixture.DLL"

[ "$("$SPOOL" add-monitor Fix "Windows 95 x86" 'C:\WINDOWS\SYSTEM\Missing.DLL')" = "FALSE 126" ] || fail "missing library"
# A library without the monitor's entry.
ln -s "$NOMON" "$QUORVEL_ROOT/c/windows/system/NoMon.DLL"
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
    FIXTURE_MONITOR_MEET=1 "$SPOOL" shell >"$T/out" || fail shell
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

# The driver side. A monitor named by its bare file name is in the system directory.
[ "$("$SPOOL" add-monitor Bare "Windows 4.0" FIXTURE.DLL)" = TRUE ] || fail "bare monitor name"
[ "$("$SPOOL" ports)" = "FIX1:
FIX2:" ] || fail "the local ports are not listed: $("$SPOOL" ports)"
[ "$("$SPOOL" add-driver QL-5380N QL5380.DRV QL5380.DRV QLUI.DLL QL.HLP)" = TRUE ] || fail add-driver
[ "$("$SPOOL" add-driver Other OTHER.DRV)" = TRUE ] || fail "add-driver without dependent files"
[ "$("$SPOOL" drivers)" = "QL-5380N | Windows 4.0 | 1024 | QL5380.DRV | QL5380.DRV | QL5380.DRV |  |  | RAW | QL5380.DRV,QLUI.DLL,QL.HLP
Other | Windows 4.0 | 1024 | OTHER.DRV | OTHER.DRV | OTHER.DRV |  |  | RAW | " ] ||
    fail "drivers: $("$SPOOL" drivers)"
# Replaced by name, whatever the case.
[ "$("$SPOOL" add-driver other OTHER2.DRV A.DLL)" = TRUE ] && "$SPOOL" drivers | grep -qx 'other | Windows 4.0 | 1024 | OTHER2.DRV | OTHER2.DRV | OTHER2.DRV |  |  | RAW | A.DLL' ||
    fail "driver not replaced: $("$SPOOL" drivers)"
[ "$("$SPOOL" drivers | wc -l)" = 2 ] || fail "two drivers after the replace"
# Each refusal with its code; an empty driver stays accepted.
printf '%s\n' 'add-printer QL-5380N LPT1: QL-5380N 0x804' 'add-printer ql-5380n LPT2: QL-5380N' \
    'add-printer P2 LPT2: Nobody' 'add-printer P3 LPT9: QL-5380N' 'add-printer P4 LPT2: other 4' \
    'add-printer P5 FIX1:' 'delete-driver QL-5380N' 'delete-driver Nobody' 'delete-driver other' |
    "$SPOOL" shell >"$T/out" 2>"$T/err"
# The refused lines fail the run, each said on standard error.
[ $? = 1 ] && [ "$(grep -c "^spool95: " "$T/err")" = 6 ] || fail "shell with refused lines: $(cat "$T/err")"
[ "$(cat "$T/out")" = "TRUE
FALSE 1802
FALSE 1797
FALSE 1796
TRUE
TRUE
FALSE 3001
FALSE 1797
FALSE 3001" ] || fail "codes: $(cat "$T/out")"
# One default printer: P4 took it from QL-5380N.
[ "$("$SPOOL" printers)" = "QL-5380N | LPT1: | QL-5380N | WinPrint | RAW | 0x800 | 1 | 1
P4 | LPT2: | other | WinPrint | RAW | 0x4 | 1 | 1
P5 | FIX1: |  | WinPrint | RAW | 0x0 | 1 | 1" ] || fail "printers: $("$SPOOL" printers)"
[ -z "$("$SPOOL" processors)" ] || fail "no processor was added"

# A job on a local port goes to its device file.
head -c 3000 /dev/urandom >"$T/job"
[ "$("$SPOOL" print QL-5380N "$T/job")" = "job 1" ] || fail "print on LPT1:"
cmp -s "$T/job" "$QUORVEL_ROOT/dev/lpt1" || fail "LPT1: did not get the job"

# A row of the old two-column form still reads; a row that does not read spoils the table unchanged.
cp "$QUORVEL_ROOT/spool95/printers" "$T/printers.good"
printf 'Old|FIX2:\n' >>"$QUORVEL_ROOT/spool95/printers"
"$SPOOL" printers | grep -qx 'Old | FIX2: |  | WinPrint | RAW | 0x0 | 1 | 1' || fail "old row: $("$SPOOL" printers)"
printf 'Broken|FIX2:|x\n' >>"$QUORVEL_ROOT/spool95/printers"
cp "$QUORVEL_ROOT/spool95/printers" "$T/printers.bad"
[ "$("$SPOOL" printers)" = "FALSE 1009" ] || fail "a bad row read"
[ "$("$SPOOL" add-printer P6 LPT3:)" = "FALSE 1009" ] || fail "add over a bad table"
[ "$("$SPOOL" delete-printer P4)" = "FALSE 1009" ] || fail "delete over a bad table"
cmp -s "$T/printers.bad" "$QUORVEL_ROOT/spool95/printers" || fail "a bad table was saved over"
cp "$T/printers.good" "$QUORVEL_ROOT/spool95/printers"

# The failure switch: the first driver add of the process fails with 5, the second goes through.
[ "$(printf '%s\n' 'add-driver X X.DRV' 'add-driver X X.DRV' | QUORVEL_SPOOL95_FAIL=AddPrinterDriverA:1:5 "$SPOOL" shell)" = "FALSE 5
TRUE" ] || fail "failure switch"
[ "$(QUORVEL_SPOOL95_FAIL=AddPrinterA:2:8 "$SPOOL" add-printer P7 LPT3:)" = TRUE ] || fail "the switch counts calls"
echo PASS
