#!/bin/bash
# The library in printhost, a child process on a fresh machine root each time,
# offscreen on an 800 x 600 screen: settings, registration, the dialogs'
# results, the warnings' time-outs and the loop's end, and a picture of every
# shipped template.
#     printhost_test.sh BUILD_DIR SCREEN_FILE SHOTS_DIR [settings|dialogs|warnings|pictures]...
set -u
BIN=$(cd "$1" && pwd)
SCREEN=$2
SHOTS=$3
shift 3
GROUPS_TO_RUN=${*:-settings dialogs warnings pictures}
HOST=$BIN/duplexdlg/printhost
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

settings_rows() {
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

}

# The steps that answer the dialogs of the next run; an empty script lets none come.
script() { printf '%s\n' "$@" >"$T/script"; }
scripted() {
    rm -f "$T/rec"
    QUORVEL_UI_SCRIPT=$T/script QUORVEL_UI_RECORD=$T/rec QUORVEL_UI_SHOTS=$T/shots run "$@"
}
# The texts of the string table's ids, as the host prints them (escapes kept).
strings() {
    local id
    for id in "$@"; do iconv -f CP936 -t UTF-8 "$BIN/duplexdlg/wistal.str" | sed -n "s/^$id\t//p" | tr -d '\n'; done
}

dialogs_rows() {
# 2. No dialog for another group's template, and none past the tables.
fresh
script
scripted register duplex step=0 lang=1036 duplex step=7 orient=landscape duplex style=2 step=13 ||
    fail "dialogs that cannot be shown"
for n in 2 3 4; do
    [ "$(field $n result)" = -1 ] && [ "$(field $n shown)" = 0 ] && [ "$(field $n windows)" = 0 ] ||
        fail "line $n: no dialog, no window"
done

# 3. The buttons' results; Escape leaves the dialog up (the same one is then cancelled). The host
# says it rests while each dialog waits.
fresh
script 'dialog 101' 'settled' 'press 1035' 'dialog 101' 'settled' 'press 1036' 'dialog 101' 'key Escape' \
    'dialog 101' 'settled' 'press 1036'
scripted register duplex step=0 duplex step=0 duplex step=0 || fail "OK, Cancel, Escape"
[ "$(line 2 | cut -d' ' -f1-3)" = "result=1 template=101 picture=POPUP1_QMRT" ] || fail "OK"
[ "$(field 3 result)" = 0 ] || fail "Cancel"
[ "$(field 4 result)" = 0 ] && [ "$(field 4 shown)" = 1 ] || fail "Escape: the dialog stays"
grep -q '"args":\["Escape"\]' "$T/rec" || fail "no Escape in the record"

# The second style, manual slot, step 2, portrait, selector 1: strings 5 to 8 in 5100.
script 'dialog 229' 'press 1035' 'dialog 228' 'press 1036'
scripted register duplex style=2 step=2 source=manual selector=1 duplex style=2 step=0 ||
    fail "second style"
[ "$(field 2 template)" = 229 ] && [ "$(field 2 picture)" = POP_MD1 ] || fail "229 with POP_MD1"
[ "$(field 2 5100)" = "\"$(strings 5 6 7 8)\"" ] || fail "5100 is not strings 5 to 8 joined"
[ "$(field 3 template)" = 228 ] && [ "$(field 3 5101)" = "\"$(strings 3)\"" ] && [ "$(field 3 result)" = 0 ] ||
    fail "228 with its second text"

# Activation: no window anywhere, the dialog is active; the host's own window stays active.
script 'dialog 101' 'press 1035' 'dialog 101' 'press 1035'
scripted register duplex step=0 owner=0 duplex step=0 owner=host || fail "owners"
[ "$(field 2 active)" = dialog ] || fail "owner 0: the dialog is not the active window"
[ "$(field 3 active)" = host ] && [ "$(field 3 result)" = 1 ] || fail "owner host: the host window lost activation"

# 4. Registration: the MP class alone with the manual-feed dialog first; both classes, both dialogs.
fresh
script 'dialog 181' 'press 1035'
scripted register mp manual-feed
[ "$(line 1)" = TRUE ] || fail "register mp"
[ "$(field 2 template)" = 181 ] && [ "$(field 2 picture)" = POP_MANU ] && [ "$(field 2 result)" = 1 ] ||
    fail "manual feed first: 181 with POP_MANU"
script 'dialog 101' 'press 1035' 'dialog 181' 'press 1035'
scripted register register mp duplex step=0 manual-feed
[ "$(line 1)" = TRUE ] && [ "$(line 2)" = TRUE ] || fail "register, register mp"
[ "$(field 3 result)" = 1 ] && [ "$(field 4 result)" = 1 ] || fail "both classes: both dialogs open"
fresh
script
scripted duplex step=0
[ "$(field 1 result)" = -1 ] || fail "no class registered: -1"

}

warnings_rows() {
# 5. Warnings: their time-outs on the platform clock, the button and Enter, missing
# templates, the loop's end.
fresh
settings_key '"RawDlgTimeout"=dword:0000012c'
script 'window 102' 'stay'
scripted raw
[ "$(field 1 result)" = 0 ] && [ "$(field 1 template)" = 102 ] && [ "$(field 1 windows)" = 0 ] || fail "raw 300"
ms=$(field 1 elapsed)
# Upper bounds only tell the set time-out from the 10 s default: a loaded machine may run late.
[ "$ms" -ge 300 ] && [ "$ms" -lt 5000 ] || fail "raw 300 ended after $ms ms"
fresh
script 'window 102' 'stay'
QUORVEL_TIME_SCALE=0.01 scripted raw
real=$(field 1 real)
[ "$(field 1 elapsed)" -ge 10000 ] && [ "$real" -lt 7000 ] || fail "10 s at scale 0.01 took $real ms"
fresh
script 'window 102' 'press 1046' 'window 102' 'key Enter'
scripted raw raw
for n in 1 2; do
    [ "$(field $n shown)" = 1 ] && [ "$(field $n elapsed)" -lt 5000 ] && [ "$(field $n windows)" = 0 ] ||
        fail "line $n: the button ends the warning at once"
done
fresh
settings_key '"RawDlgTimeout"=dword:000000c8'
script 'window 158' 'press 1046' 'window 166' 'press 1046'
scripted raw lang=1043 memfull lang=1043 diskfull lang=1043 title=磁盘
[ "$(field 1 shown)" = 0 ] && [ "$(field 1 template)" = - ] && [ "$(field 1 elapsed)" -ge 200 ] ||
    fail "Dutch raw: template 146 is absent, no window, the time-out runs"
[ "$(field 2 template)" = 158 ] && [ "$(field 3 template)" = 166 ] || fail "Dutch errors use the default group"
[ "$(field 3 title)" = '"磁盘"' ] || fail "the title in the machine's code page"
fresh
script 'window 102' 'stay'
start=$(date +%s%N)
scripted quit-after 100 7 raw
code=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $code = 7 ] || fail "quit-after 100 7: exit code $code"
[ "$(field 2 windows)" = 0 ] && [ "$(field 2 elapsed)" -lt 5000 ] || fail "the quit ends the warning"
echo "quit during a warning: exit $code after $took ms"

}

pictures_rows() {
# 6. A picture of every shipped template, the host's and the script's.
mkdir -p "$SHOTS" "$T/shots"
rm -f "$SHOTS"/*
fresh
steps=()
for id in 101 123 124 181 228 229; do steps+=("dialog $id" shot "press 1035"); done
for id in 102 158 166; do steps+=("window $id" shot "press 1046"); done
script "${steps[@]}"
scripted --grab "$T/g" register register mp duplex step=0 duplex step=1 duplex step=3 manual-feed \
    duplex style=2 step=0 duplex style=2 step=2 source=manual selector=1 raw memfull diskfull ||
    fail "every template"
for id in 101 123 124 181 228 229 102 158 166; do
    f=$(ls "$T/g"/*-$id.png 2>/dev/null | head -1)
    [ -n "$f" ] && cp "$f" "$SHOTS/$id.png" || fail "no picture of $id"
    ls "$T/shots"/*-$id.json >/dev/null 2>&1 || fail "no shot of $id by the script"
done
cp "$T/shots"/*.json "$SHOTS/"
echo "pictures of the templates: $SHOTS"
}

for g in $GROUPS_TO_RUN; do
    case $g in
        settings | dialogs | warnings | pictures) "${g}_rows" ;;
        *) echo "no group $g"; exit 2 ;;
    esac
done
[ $FAILS = 0 ] && echo PASS
exit $FAILS
