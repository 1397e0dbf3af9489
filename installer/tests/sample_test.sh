#!/bin/bash
# The sample installation set installed by a copy of the program under
# install.script, with Program Manager up: the spooler's records, a job that
# reaches the port, the groups, the registry, the INI files and the copied
# files; then the removal started with the private INI's path.
#     sample_test.sh BUILD PROGMAN SPOOL95 SHOTS_DIR WATCHER
set -u
BUILD=$1
PROGMAN=$2
SPOOL95=$3
SHOTS=$4
WATCHER=$5
SRC=$(cd "$(dirname "$0")/.." && pwd)
T=$(mktemp -d /tmp/installer-sample-XXXXXX)
pm=
watch=
cleanup() {
    [ -n "$pm" ] && kill "$pm" 2>/dev/null && wait "$pm" 2>/dev/null
    [ -n "$watch" ] && kill "$watch" 2>/dev/null && wait "$watch" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
FAILS=0
fail() {
    echo "FAIL: $*"
    FAILS=$((FAILS + 1))
}
same() { cmp -s "$1" "$2" || fail "$1 differs from $2"; }

export QUORVEL_ROOT=$T/root XDG_RUNTIME_DIR=$T/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$SRC/sample/make-sample.sh" "$QUORVEL_ROOT" "$BUILD" || exit 1
# Another product's INSTALL.INF in the system directory, which both runs leave as it is.
printf '[PRIVATE.INI]\r\nother.ini\r\n' >"$QUORVEL_ROOT/c/windows/system/INSTALL.INF"
cp "$QUORVEL_ROOT/c/windows/system/INSTALL.INF" "$T/other.inf"
(cd "$T" && tar cf before.tar root)

# Program Manager, once it says it is there.
mkfifo "$T/pm.out"
"$PROGMAN" serve >"$T/pm.out" 2>"$T/pm.err" &
pm=$!
exec 3<"$T/pm.out"
while read -r line <&3; do [ "$line" = ready ] && break; done
# A window that notes the broadcasts.
mkfifo "$T/watch.out"
"$WATCHER" --stay --class QVWATCH --messages "$T/messages" >"$T/watch.out" &
watch=$!
exec 4<"$T/watch.out"
while read -r line <&4; do [ "$line" = ready ] && break; done

rm -rf "$SHOTS"
mkdir -p "$SHOTS/install" "$SHOTS/uninstall"
run() {
    QUORVEL_UI_SCRIPT=$1 QUORVEL_UI_RECORD=$2 QUORVEL_UI_SHOTS=$3 QUORVEL_UI_TIMEOUT=60 timeout 300 "${@:4}"
}
run "$SRC/sample/install.script" "$T/install.jsonl" "$SHOTS/install" \
    "$QUORVEL_ROOT/d/QUORVEL/DISK1/PAVLIN32.EXE" >"$T/install.out" 2>"$T/install.err"
code=$?
[ $code -eq 0 ] || { fail "the install ended with $code"; cat "$T/install.err"; }

# The spooler's records and a job on the new printer.
"$SPOOL95" drivers >"$T/drivers"
grep -qF "QL-5380N | Windows 4.0 | 1024 | QL5380.DRV | QL5380.DRV | QL5380.DRV | QL5380.HLP | Quorvel Language Monitor | RAW | QLBIDI.386,QL5380.DRV,QL5380.HLP,QVLM.DLL,QLDIAG.EXE,lpt.bz,QLDEMO.PRN,PAVLIN32.EXE,QLUI.DLL" "$T/drivers" ||
    { fail "the driver record"; cat "$T/drivers"; }
[ "$("$SPOOL95" printers)" = "QL-5380N | LPT1: | QL-5380N | WinPrint | RAW | 0x804 | 1 | 1" ] ||
    fail "the printer record: $("$SPOOL95" printers)"
"$SPOOL95" monitors | grep -qF "Quorvel Language Monitor | Windows 4.0 | QVLM.DLL" || fail "the monitor"
head -c 3000 /dev/urandom >"$T/job"
[ "$("$SPOOL95" print QL-5380N "$T/job")" != "" ] || fail "no job"
"$SPOOL95" wait QL-5380N >/dev/null
same "$QUORVEL_ROOT/dev/lpt1" "$T/job"

# Program Manager's groups of the German set.
"$PROGMAN" groups >"$T/groups"
grep -q "Quorvel Drucker" "$T/groups" || { fail "no group"; cat "$T/groups"; }

# The registry: the Plug and Play node and the fonts.
hive=$QUORVEL_ROOT/registry/hklm.reg
grep -qF '[HKEY_LOCAL_MACHINE\Enum\LptEnum\QUORVELQL-5380N8D2F\BIOS&*PNP0400&0F]' "$hive" || fail "no PnP node"
grep -qF '"DejaVu Sans (TrueType)"' "$hive" || fail "no font value"
# The INI files.
win=$QUORVEL_ROOT/c/windows
tr -d '\r' <"$win/WIN.INI" >"$T/win.ini"
grep -qx 'run=C:\\WINDOWS\\SYSTEM\\QLDIAG.EXE,notepad.exe' "$T/win.ini" || fail "the run line: $(grep run= "$T/win.ini")"
grep -qx ';Removed by Setup: load=qlold.exe' "$T/win.ini" && ! grep -q '^load=' "$T/win.ini" ||
    fail "the load line: $(grep 'load=' "$T/win.ini")"
[ -f "$win/WIN.B00" ] || fail "no WIN.INI backup"
grep -qx 'load=qlold.exe' <(tr -d '\r' <"$win/WIN.B00") || fail "the WIN.INI backup is not the old file"
grep -qx 'LPT1=0' "$T/win.ini" && grep -qx 'LPT2=1' "$T/win.ini" && grep -qx 'LPT3=0' "$T/win.ini" || fail "[quensy]"
tr -d '\r' <"$win/SYSTEM.INI" | grep -qix 'device=QLBIDI.386' || fail "no device line"
[ -f "$win/SYSTEM.B00" ] || fail "no SYSTEM.INI backup"
tr -d '\r' <"$win/QUENSY.INI" >"$T/quensy"
grep -qx 'Language=2' "$T/quensy" || fail "no Language=2"
grep -qx 'BFileSysIni=C:\\WINDOWS\\SYSTEM.B00' "$T/quensy" || fail "no SYSTEM.INI record"
grep -qx 'BFileWinIni=C:\\WINDOWS\\WIN.B00' "$T/quensy" || fail "no WIN.INI record"
grep -q '^File' "$T/quensy" || fail "no file records"
tr -d '\r' <"$win/ranvela.ini" 2>/dev/null | grep -qx 'Dir=C:\\TOLBERD\\' || fail "ranvela.ini's Dir"
[ -f "$win/system/QUENSY.IN1" ] && [ -f "$win/system/QUENSY.IN2" ] || fail "no script copies"
ls "$win" | grep -qi '^~QV' && fail "a ~QV file is left"
same "$win/system/INSTALL.INF" "$T/other.inf"

# The files, whole, expanded where the set has them compressed.
orig=$QUORVEL_ROOT/originals
same "$win/system/QL5380.DRV" "$orig/QL5380.DRV"
same "$win/system/QLDIAG.EXE" "$orig/QLDIAG.EXE"
same "$win/system/QLUI.DLL" "$orig/QLUI.DLL"
msexpand <"$QUORVEL_ROOT/d/QUORVEL/DISK1/QLUI.DL_" >"$T/qlui" 2>/dev/null && same "$win/system/QLUI.DLL" "$T/qlui"
same "$win/system/QL5380.HLP" "$QUORVEL_ROOT/d/QUORVEL/DISK1/QL5380.HLP"
same "$win/system/QVLM.DLL" "$QUORVEL_ROOT/d/QUORVEL/DISK1/QVLM.DLL"
same "$win/FONTS/DEJAVUS.TTF" "$QUORVEL_ROOT/d/QUORVEL/DISK1/DEJAVUS.TTF"
same "$win/FONTS/DEJAVUSE.TTF" "$QUORVEL_ROOT/d/QUORVEL/DISK2/DEJAVUSE.TTF"
help=$(find "$QUORVEL_ROOT/c" -maxdepth 2 -iname TOLBERD.HLP | head -1)
same "${help:-none}" "$QUORVEL_ROOT/d/QUORVEL/DISK2/TOLBERD.HLP"
same "$win/system/lpt.vxz" "$BUILD/platform/shell/tests/pe/V950.DLL"
[ "$(head -c 2 "$win/system/lpt.vxd")" = MZ ] || fail "lpt.vxd does not start MZ"
[ "$(stat -c %Y "$win/system/lpt.vxd")" = 820371001 ] || fail "lpt.vxd's time: $(stat -c %Y "$win/system/lpt.vxd")"

# The broadcasts: the printer's settings changed, and the fonts.
grep -qx '0x1b 0x0 QL-5380N' "$T/messages" || fail "no WM_DEVMODECHANGE with the model"
grep -q '^0x1d ' "$T/messages" || fail "no WM_FONTCHANGE"

# The record: the notices, the restart dialog answered with Return, no end of the session.
grep -q '"kind":"endsession"' "$T/install.jsonl" && fail "the session was ended"
# The notices come WIN.INI's first, then SYSTEM.INI's, each naming its backup.
grep -o '"text":"[^"]*\.B00。!"' "$T/install.jsonl" >"$T/notices"
printf '"text":"WIN.INI 已被修改，原文件备份为 WIN.B00。!"\n"text":"SYSTEM.INI 已被修改，原文件备份为 SYSTEM.B00。!"\n' |
    cmp -s - "$T/notices" || { fail "the backup notices"; cat "$T/notices"; }

# The removal, from the copy of the program the install left in the system directory.
chmod +x "$win/system/PAVLIN32.EXE"
run "$SRC/sample/uninstall.script" "$T/uninstall.jsonl" "$SHOTS/uninstall" \
    "$win/system/PAVLIN32.EXE" 'C:\WINDOWS\QUENSY.INI' >"$T/uninstall.out" 2>"$T/uninstall.err"
code=$?
[ $code -eq 0 ] || { fail "the removal ended with $code"; cat "$T/uninstall.err"; }
# The removal's notice, then the restart by EWX_REBOOT.
grep -o '"kind":"messagebox"[^}]*"text":"[^"]*"' "$T/uninstall.jsonl" | grep -qF '"text":"打印机 驱动程序已删除' ||
    fail "no notice of the removal"
[ "$(grep '"kind":"endsession"' "$T/uninstall.jsonl" | grep -o '"args":\[[^]]*\]')" = '"args":["2","0"]' ] ||
    fail "no end of the session with 2, 0"
[ -z "$("$SPOOL95" printers)" ] || fail "printers left: $("$SPOOL95" printers)"
"$SPOOL95" drivers | grep -q QL-5380N && fail "the driver is left"
[ -f "$win/system/QL5380.DRV" ] && fail "QL5380.DRV is left"
[ -f "$win/system/QVLM.DLL" ] || fail "the monitor's DLL went"
same "$win/system/INSTALL.INF" "$T/other.inf"
[ -f "$win/QUENSY.INI" ] && fail "the private INI is left"
tr -d '\r' <"$win/SYSTEM.INI" | grep -qix 'device=QLBIDI.386' && fail "the device line is left"
grep -qF 'QUORVELQL-5380N8D2F' "$hive" && fail "the Plug and Play node is left"

# Program Manager heard the groups made and taken away again.
"$PROGMAN" log | diff -u "$SRC/tests/data/sample_progman.log" - || fail "Program Manager's log"

# The round trip: what the install and the removal together leave behind,
# each for a reason. The platform's own layout (drive A:, the spool and temp
# folders, .quorvel), the stores of the spooler (the monitor stays
# registered, its DLL with it) and of Program Manager, and the job in
# dev/lpt1; the fonts and their registry values (a removal does not take
# fonts back); the numbered backups of both runs and the edited lines kept
# as comments (the old load line stays removed); WIN.INI's [quensy] port
# flags; ranvela.ini and QLPRINT.INI, written for the help tool and the
# driver; lpt.vxz beside the new lpt.vxd (here of the old one's bytes, with
# the fixed time); the help tool's folder, emptied (folders are not
# recorded); the registry keys the hive now writes out, Enum\LptEnum emptied.
mkdir "$T/before"
tar xf "$T/before.tar" -C "$T/before"
(cd "$T" && LC_ALL=C diff -r before/root root) | diff -u "$SRC/tests/data/sample_round_trip.diff" - ||
    fail "the round trip left other changes"
(cd "$T" && LC_ALL=C comm -13 <(cd before && find root | LC_ALL=C sort) \
    <(find root -path root/.quorvel/locks -prune -o -print | LC_ALL=C sort)) |
    diff -u "$SRC/tests/data/sample_round_trip.added" - || fail "the round trip left other files"

echo "sample install: $FAILS failures"
[ $FAILS -eq 0 ]
