#!/bin/bash
# The registration helper run as the setup program runs it, in both builds.
set -u
BIN=$1
SETUP=$BIN/platform/spooler/win95/setuphost
SPOOL=$BIN/platform/spooler/win95/spool95
REGSET=$BIN/monitor/tests/monitor_regset
T=$(mktemp -d /tmp/halvik-test-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root
fail() { echo "FAIL: $*"; exit 1; }
call() { "$SETUP" "$@" | tr '\n' ' '; }
mkdir -p "$QUORVEL_ROOT/c/windows/system"
ln -s "$BIN/monitor/libgorsel95.so" "$QUORVEL_ROOT/c/windows/system/Gorsel95.DLL"
ln -s "$BIN/platform/spooler/win95/tests/libspool95_fixture_monitor.so" "$QUORVEL_ROOT/c/windows/system/Tirsel95.DLL"
H=$BIN/monitor/register/libhalvik.so
N=$BIN/monitor/register/libhalvik-netbeui.so

[ "$(nm -D --defined-only "$H" | awk '{ print $3 }' | sort | tr '\n' ' ')" = \
  "DeregMon DllEntryPoint RegMon UninstInitialize UninstUnInitialize " ] || fail "exports of halvik"
[ "$(nm -D --defined-only "$N" | awk '{ print $3 }' | sort | tr '\n' ' ')" = "DeregMon DllEntryPoint RegMon " ] ||
    fail "exports of the NetBEUI build"
[ "$(nm -D --defined-only "$BIN/monitor/libgorsel95.so" | awk '{ print $3 }' | sort | tr '\n' ' ')" = \
  "ConfigNetBEUICommandBrowse DllEntryPoint InitializeMonitorEx " ] || fail "exports of the monitor"

[ "$(call "$H" RegMon 0)" = "result 1 last error 0 " ] || fail "RegMon 0: $(call "$H" RegMon 0)"
[ "$("$SPOOL" monitors)" = 'Quorvel NetBIOS Port | Windows 95 x86 | C:\WINDOWS\SYSTEM\Gorsel95.DLL' ] || fail monitors
grep -qi '^\[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Nelvo NetBIOS\]' "$QUORVEL_ROOT"/registry/hklm.reg || fail "no key"
[ "$(call "$H" RegMon 0 | cut -d' ' -f1-2)" = "result 1" ] || fail "RegMon 0 again"

"$REGSET" 'SOFTWARE\Quorvel\Nelvo NetBIOS\QNT1' ServAddr '\\SRV1\LASER' || fail regset
[ "$("$SPOOL" add-printer P1 QNT1)" = TRUE ] || fail add-printer
[ "$(call "$H" RegMon 0 | cut -d' ' -f1-2)" = "result 1" ] || fail "RegMon 0 with a printer"
[ "$(call "$H" DeregMon)" = "result 0 last error 3008 " ] || fail "DeregMon in use"
[ "$("$SPOOL" delete-printer P1)" = TRUE ] || fail delete-printer
[ "$(call "$H" DeregMon)" = "result 1 last error 0 " ] || fail DeregMon
[ -z "$("$SPOOL" monitors)" ] || fail "monitor not gone"
# Uninstalling removes a registered monitor and answers 0; with none left, still 0.
[ "$(call "$H" RegMon 0 | cut -d' ' -f1-2)" = "result 1" ] || fail "RegMon 0 before uninstall"
[ "$(call "$H" UninstInitialize 0 0 0 | cut -d' ' -f1-2)" = "result 0" ] || fail UninstInitialize
[ -z "$("$SPOOL" monitors)" ] || fail "UninstInitialize left the monitor"
[ "$(call "$H" UninstInitialize 0 0 0 | cut -d' ' -f1-2)" = "result 0" ] || fail "UninstInitialize without a monitor"
[ "$(call "$H" UninstUnInitialize 0 0 0 | cut -d' ' -f1-2)" = "result 0" ] || fail UninstUnInitialize

[ "$(call "$N" RegMon 0)" = "result 1 last error 0 " ] || fail "NetBEUI RegMon 0"
[ "$("$SPOOL" monitors)" = 'Quorvel NetBEUI Port | Windows 95 x86 | C:\WINDOWS\SYSTEM\Tirsel95.DLL' ] ||
    fail "NetBEUI monitors"
grep -qi '^\[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Nelvo NetBEUI\]' "$QUORVEL_ROOT"/registry/hklm.reg ||
    fail "no NetBEUI key"
[ "$(call "$N" DeregMon)" = "result 1 last error 0 " ] || fail "NetBEUI DeregMon"
# A hive that cannot be changed: the warning box, 0.
export QUORVEL_ROOT=$T/broken
mkdir -p "$QUORVEL_ROOT/registry"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n' >"$QUORVEL_ROOT/registry/hklm.reg"
printf '%s\n' 'answer messagebox ok "Trouble Accessing Registry"' >"$T/answers"
out=$(QUORVEL_UI_SCRIPT=$T/answers QUORVEL_UI_RECORD=$T/rec "$SETUP" "$H" RegMon 0 2>/dev/null | tr '\n' ' ')
[ "${out%% last*}" = "result 0" ] || fail "RegMon on a damaged hive: $out"
grep -qF '"text":"Trouble Accessing Registry. (5)"' "$T/rec" 2>/dev/null && grep -qF '"caption":"Gorvin95"' "$T/rec" &&
    grep -qF '"type":48' "$T/rec" || fail "no registry warning"
echo PASS
