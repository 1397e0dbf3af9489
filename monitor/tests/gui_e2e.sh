#!/bin/bash
# The monitor's windows driven by the framework's script facility in the setup
# program's process (offscreen): dialogs, boxes and shots, one record.
set -u
BIN=$1
SETUP=$BIN/platform/spooler/win95/setuphost
SPOOL=$BIN/platform/spooler/win95/spool95
NETCTL=$BIN/platform/net/wnet/netctl
T=$(mktemp -d /tmp/monitor-gui-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; cat "$T/o" "$T/rec" 2>/dev/null; exit 1; }
mkdir -p "$QUORVEL_ROOT/c/windows/system"
ln -s "$BIN/monitor/libgorsel95.so" "$QUORVEL_ROOT/c/windows/system/Gorsel95.DLL"
"$NETCTL" share WORKGROUP SRV1 LASER >/dev/null
"$NETCTL" share WORKGROUP SRV2 INK >/dev/null
SHOTS=${MONITOR_SHOTS:-$T/shots}
rm -rf "$SHOTS"
mkdir -p "$SHOTS"
export QUORVEL_UI_SCRIPT=$T/script QUORVEL_UI_RECORD=$T/rec QUORVEL_UI_SHOTS=$SHOTS
regmon() {
    rm -f "$T/rec"
    timeout 60 "$SETUP" "$BIN/monitor/register/libhalvik.so" RegMon 1 >"$T/o" 2>&1
}
dbl=$((0x10000 | 1014))

# Add QNT1, its path picked in the wizard: WORKGROUP, SRV1, a double click on LASER.
printf '%s\n' 'dialog 200' 'text 201 QNT1' 'shot' 'press 1' 'dialog 103' 'shot' 'press 3' \
    'dialog 107' 'select 1014 WORKGROUP' 'shot' 'press 4' 'select 1014 SRV1' 'shot' 'press 4' \
    'select 1014 LASER' 'shot' "command $dbl" 'dialog 103' 'shot' 'press 1' >"$T/script"
regmon || fail "RegMon 1"
[ "$(ls "$SHOTS" | grep -c -- '-107.png$')" = 3 ] || fail "no picture of each wizard step"
echo "pictures of the dialogs: $SHOTS"
# The dialog's picture, the dump of its widgets with the typed name, and every step in the record.
[ -s "$SHOTS/01-200.png" ] && grep -q '"objectName": "201"' "$SHOTS/01-200.json" &&
    grep -q '"text": "QNT1"' "$SHOTS/01-200.json" || fail "no picture or dump of dialog 200"
[ "$(grep -c '"kind":"step"' "$T/rec")" = 20 ] && grep -q '"kind":"shot".*01-200.png' "$T/rec" &&
    grep -q '"args":\["201","QNT1"\],"caption":"200".*"line":2' "$T/rec" || fail "steps not recorded"
grep -qx 'result 1' "$T/o" || fail "RegMon 1 result"
[ "$("$SPOOL" ports 1 2>/dev/null)" = QNT1 ] || fail "QNT1 not a port"
grep -qF '"ServAddr"="\\\\SRV1\\LASER"' "$QUORVEL_ROOT/registry/hklm.reg" || fail "ServAddr"

# QNT1 again: the box, the dialog again, then Cancel.
printf '%s\n' 'dialog 200' 'text 201 QNT1' 'press 1' 'answer messagebox ok "already exists"' 'dialog 200' \
    'press 2' >"$T/script"
regmon
grep -qx 'result 0' "$T/o" && grep -qx 'last error 1223' "$T/o" || fail "cancelled add"
grep -qF 'Port QNT1 already exists.\n' "$T/rec" && grep -qF '"Print Manager"' "$T/rec" || fail "exists box"

# XYZ1 and QNT\..\x are no port names: 501 each time, the dialog stays, nothing made.
printf '%s\n' 'dialog 200' 'text 201 XYZ1' 'press 1' 'answer messagebox ok "invalid port name"' \
    'dialog 200' 'text 201 QNT\..\x' 'press 1' 'answer messagebox ok "invalid port name"' 'dialog 200' \
    'press 2' >"$T/script"
regmon
grep -qx 'result 0' "$T/o" || fail "invalid names"
grep -qF "'XYZ1' is an invalid port name.\\n" "$T/rec" || fail "501 for XYZ1"
grep -qF "'QNT\\\\..\\\\x' is an invalid port name.\\n" "$T/rec" || fail "501 for QNT\\..\\x"
grep -qiE '^\[.*\\(x|QNT\\\.\.)\]' "$QUORVEL_ROOT/registry/hklm.reg" && fail "a key was made"

# QNT2, then Cancel in the configuration: no port, no subkey.
printf '%s\n' 'dialog 200' 'text 201 QNT2' 'press 1' 'dialog 103' 'text 1008 \\SRV2\INK' 'press 2' >"$T/script"
regmon
grep -qx 'result 0' "$T/o" || fail "QNT2 kept"
grep -qi 'QNT2' "$QUORVEL_ROOT/registry/hklm.reg" && fail "QNT2 subkey left"

# COM1 (connected, so the scan offers it): the comm dialog over its default configuration.
"$NETCTL" connect COM1 '\\SRV1\LASER' >/dev/null
configure_com1() {
    timeout 60 "$SPOOL" configure-port COM1: >"$T/o" 2>&1
}
comm_value() { grep -F '"COM1"=' "$QUORVEL_ROOT/registry/hklm.reg" | tr -d '\r'; }
: >"$T/script"
configure_com1
grep -qx 'FALSE 2' "$T/o" || fail "COM1 without a default configuration"
"$BIN/monitor/tests/monitor_regset" 'System\CurrentControlSet\Control\Comm' COM1 '9600,n,8,1' || fail regset
printf '%s\n' 'dialog CommConfigDialog' 'select 101 19200' 'select 102 7' 'select 103 Even' \
    'select 105 "Xon / Xoff"' 'shot' 'press 1' >"$T/script"
configure_com1
grep -qx 'TRUE' "$T/o" || fail "comm dialog OK"
[ "$(comm_value)" = '"COM1"="19200,e,7,1,x"' ] || fail "stored: $(comm_value)"
printf '%s\n' 'dialog CommConfigDialog' 'select 101 300' 'press 2' >"$T/script"
configure_com1
grep -qx 'FALSE 1223' "$T/o" || fail "comm dialog Cancel"
[ "$(comm_value)" = '"COM1"="19200,e,7,1,x"' ] || fail "Cancel changed it: $(comm_value)"
ls "$SHOTS" | grep -q -- '-CommConfigDialog.png$' || fail "no picture of the comm dialog"

# LPT1 (connected): nothing to configure.
"$NETCTL" connect LPT1 '\\SRV1\LASER' >/dev/null
printf '%s\n' 'answer messagebox ok "nothing to configure"' >"$T/script"
rm -f "$T/rec"
timeout 60 "$SPOOL" configure-port LPT1: >"$T/o" 2>&1
grep -qx 'TRUE' "$T/o" && grep -qF 'There is nothing to configure for this port.\n' "$T/rec" || fail "LPT1 503"
# A dialog the script waits for and that never comes ends the run, naming the step.
printf '%s\n' 'answer messagebox ok "nothing to configure"' 'dialog CommConfigDialog' >"$T/script"
QUORVEL_UI_TIMEOUT=2 timeout 60 "$SPOOL" configure-port LPT1: >"$T/o" 2>&1
[ $? = 3 ] && grep -q 'script:2: dialog CommConfigDialog: ' "$T/o" || fail "a dialog that never came"

# Deleting QNT1: its subkey goes, and it stays gone after a scan.
"$SPOOL" delete-port QNT1 | grep -qx TRUE || fail "delete-port"
grep -qi 'QNT1\]' "$QUORVEL_ROOT/registry/hklm.reg" && fail "QNT1 subkey left"
"$SPOOL" ports 1 | grep -qx QNT1 && fail "QNT1 back after a scan"

# A dialog the script does not expect ends the run, naming it.
: >"$T/script"
regmon
[ $? = 3 ] && grep -q 'unexpected dialog 200' "$T/o" || fail "unscripted dialog"
echo PASS
