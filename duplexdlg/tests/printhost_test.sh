#!/bin/bash
# The library in printhost, a child process on a fresh machine root each time,
# offscreen on an 800 x 600 screen: settings, registration, the dialogs'
# results, the warnings' time-outs and the loop's end, and a picture of every
# shipped template.
#     printhost_test.sh BUILD_DIR SCREEN_FILE SHOTS_DIR
set -u
BIN=$1
SCREEN=$2
SHOTS=$3
HOST=$BIN/duplexdlg/host/printhost
LIB=$BIN/duplexdlg/libwistal.so
T=$(mktemp -d /tmp/wistal-host-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QT_QPA_PLATFORM=offscreen:configfile=$SCREEN
FAILS=0
fail() {
    echo "FAIL: $*"
    sed 's/^/    /' "$T/out" 2>/dev/null
    FAILS=$((FAILS + 1))
}

# A fresh machine: Chinese, the library linked where hosts load it from.
fresh() {
    rm -rf "$T/root"
    export QUORVEL_ROOT=$T/root
    mkdir -p "$QUORVEL_ROOT/c/windows/system" "$QUORVEL_ROOT/registry"
    printf '[Locale]\nLanguage=0x0804\nAnsiCodePage=936\n' >"$QUORVEL_ROOT/machine.ini"
    ln -s "$LIB" "$QUORVEL_ROOT/c/windows/system/WISTAL.DLL"
}
# The settings key holding these value lines.
settings_key() {
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\quorvel\\dunvask]\r\n' >"$QUORVEL_ROOT/registry/hklm.reg"
    for line in "$@"; do printf '%s\r\n' "$line" >>"$QUORVEL_ROOT/registry/hklm.reg"; done
}
run() {
    timeout 60 "$HOST" "$@" >"$T/out" 2>"$T/err"
    local code=$?
    # A sanitizer's report fails the run whatever the host printed.
    if grep -qE 'Sanitizer|runtime error' "$T/err"; then
        cat "$T/err"
        fail "sanitizer report in: $*"
    fi
    return $code
}
line() { sed -n "${1}p" "$T/out"; }
field() { line "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }

# 1. Settings: the defaults written on a fresh machine, -1 rewritten, failures.
fresh
run register || fail "register on a fresh machine"
for v in '"countryCode"=dword:00000804' '"RawDlgTimeout"=dword:00002710' '"ErrDlgTimeout"=dword:0036ee80'; do
    grep -qF "$v" "$QUORVEL_ROOT/registry/hklm.reg" || fail "attach did not store $v"
done
run settings && [ "$(line 1)" = "2052 10000 3600000" ] || fail "settings on a fresh machine"
fresh
settings_key '"ErrDlgTimeout"=dword:ffffffff'
run settings && [ "$(line 1)" = "2052 10000 3600000" ] || fail "ErrDlgTimeout -1"
grep -qF '"ErrDlgTimeout"=dword:0036ee80' "$QUORVEL_ROOT/registry/hklm.reg" || fail "-1 not rewritten"
fresh
settings_key "\"$(printf 'n%.0s' $(seq 600))\"=dword:00000001"
run settings && [ "$(line 1)" = "2057 10000 3600000" ] || fail "a 600-character value name"
grep -qF countryCode "$QUORVEL_ROOT/registry/hklm.reg" && fail "written after a failed enumeration"
fresh
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"x"=""\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Broken\r\n' \
    >"$QUORVEL_ROOT/registry/hklm.reg"
run settings && [ "$(line 1)" = "2057 10000 3600000" ] || fail "a hive that refuses the key"

# 2. No dialog for another group's template, and none past the tables.
fresh
run register duplex step=0 lang=1036 duplex step=7 orient=landscape duplex style=2 step=13 ||
    fail "dialogs that cannot be shown"
for n in 2 3 4; do
    [ "$(field $n result)" = -1 ] && [ "$(field $n shown)" = 0 ] && [ "$(field $n windows)" = 0 ] ||
        fail "line $n: no dialog, no window"
done

# 3. Registration: the MP class alone, the manual-feed dialog as the first.
fresh
run register mp quit-after 300 0 manual-feed
[ $? = 0 ] && [ "$(line 1)" = TRUE ] || fail "register mp"
[ "$(field 3 template)" = 181 ] && [ "$(field 3 picture)" = POP_MANU ] || fail "manual feed first: 181 with POP_MANU"
fresh
run duplex step=0
[ "$(field 1 result)" = -1 ] || fail "no class registered: -1"

# 4. Warnings: their time-outs on the platform clock, missing templates, the loop's end.
fresh
settings_key '"RawDlgTimeout"=dword:0000012c'
run raw
[ "$(field 1 result)" = 0 ] && [ "$(field 1 template)" = 102 ] && [ "$(field 1 windows)" = 0 ] || fail "raw 300"
ms=$(field 1 elapsed)
[ "$ms" -ge 300 ] && [ "$ms" -le 600 ] || fail "raw 300 ended after $ms ms"
fresh
QUORVEL_TIME_SCALE=0.01 run raw
real=$(field 1 real)
[ "$(field 1 elapsed)" -ge 10000 ] && [ "$real" -lt 2000 ] || fail "10 s at scale 0.01 took $real ms"
fresh
settings_key '"RawDlgTimeout"=dword:000000c8' '"ErrDlgTimeout"=dword:000000c8'
run raw lang=1043 memfull lang=1043 diskfull lang=1043 title=磁盘
[ "$(field 1 shown)" = 0 ] && [ "$(field 1 elapsed)" -ge 200 ] || fail "Dutch raw: no window, the time-out runs"
[ "$(field 2 template)" = 158 ] && [ "$(field 3 template)" = 166 ] || fail "Dutch errors use the default group"
[ "$(field 3 title)" = '"磁盘"' ] || fail "the title in the machine's code page"
fresh
start=$(date +%s%N)
run quit-after 100 7 raw
code=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $code = 7 ] || fail "quit-after 100 7: exit code $code"
[ "$(field 2 windows)" = 0 ] && [ "$(field 2 elapsed)" -le 400 ] || fail "the quit ends the warning"
echo "quit during a warning: exit $code after $took ms"

# 5. A picture of every shipped template.
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png
fresh
settings_key '"ErrDlgTimeout"=dword:00000064' '"RawDlgTimeout"=dword:00000064'
for args in "duplex step=0" "duplex step=1" "duplex step=3" "manual-feed" "duplex style=2 step=0" \
    "duplex style=2 step=2 source=manual selector=1"; do
    run --grab "$T/g" register register mp quit-after 400 0 $args || fail "grab $args"
done
run --grab "$T/g" raw memfull diskfull || fail "grab the warnings"
for id in 101 123 124 181 228 229 102 158 166; do
    f=$(ls "$T/g"/*-$id.png 2>/dev/null | head -1)
    [ -n "$f" ] && cp "$f" "$SHOTS/$id.png" || fail "no picture of $id"
done
echo "pictures of the templates: $SHOTS"

[ $FAILS = 0 ] && echo PASS
exit $FAILS
