#!/bin/bash
# The Watermark page and its dialog inside spoolhost, driven by script files:
# the devmode a sheet hands back, the user and master copies of the settings
# file (merged by the printer's initialising event too), the silent load with
# its temporary bitmap copy, refused titles, files that are no copy of ours,
# broken bitmaps and deleting every watermark.
#     watermark_e2e.sh <build> <data>
# The shots stay in ./watermark-e2e for a look.
set -u
BUILD=$1 DATA=$2
source "$(dirname "$0")/e2e_lib.sh" watermark shots
export JESSALY_LOG=$T/jessaly.log
# wm FILE: the devmode's watermark fields, one "name=value" a line.
wm() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
p = 220
def u32(o): return struct.unpack_from("<I", b, p + o)[0]
def i32(o): return struct.unpack_from("<i", b, p + o)[0]
f = p + 428
print("on=%d" % u32(380))
print("text=%s" % b[p + 384:p + 416].split(b"\0")[0].decode("latin-1"))
print("height=%d escapement=%d weight=%d italic=%d charset=0x%02x" % (
    struct.unpack_from("<i", b, f)[0], struct.unpack_from("<i", b, f + 8)[0], struct.unpack_from("<i", b, f + 16)[0],
    b[f + 20], b[f + 23]))
print("face=%s" % b[f + 28:f + 92].decode("utf-16-le").split("\0")[0])
print("darkness=%d x=%d y=%d rop=0x%x outline=%d scale=%d first=%d" % (
    i32(520), i32(524), i32(528), u32(532), b[p + 536], struct.unpack_from("<H", b, p + 538)[0], u32(540)))
PY
}
# expect_ini WHAT FILE: each stdin line "SECTION|KEY|VALUE" holds in the
# settings file ("<none>": the key is missing). One interpreter for them all.
expect_ini() {
    python3 - "$@" <<'PY' || failed=1
import sys
what, path = sys.argv[1:3]
values, cur = {}, None
try:
    lines = open(path, encoding="latin-1").read().splitlines()
except FileNotFoundError:
    lines = []
for line in lines:
    line = line.strip()
    if line.startswith("["):
        cur = line[1:line.find("]")].lower()
    elif cur is not None and "=" in line:
        k, v = line.split("=", 1)
        values.setdefault((cur, k.strip().lower()), v.strip())
bad = 0
for want in open("/dev/stdin").read().splitlines():
    section, key, value = want.split("|")
    got = values.get((section.lower(), key.lower()), "<none>")
    if got != value:
        print("FAIL: %s: [%s] %s is '%s', not '%s'" % (what, section, key, got, value))
        bad = 1
sys.exit(bad)
PY
}
boxes() {  # RECORD: the message boxes' texts, one a line
    python3 -c 'import json,sys; [print(e["text"]) for e in map(json.loads, open(sys.argv[1])) if e["kind"] == "messagebox"]' "$1"
}

{
    echo "add-processor saldren Saldren.DLL"
    echo "add-driver DQV2100H $LIB $DATA/QV2100H.PPD"
    echo "add-printer QV2100H DQV2100H C:\\QV2100H.PRN"
    echo "set-printer QV2100H --processor saldren"
} | host shell >"$T/setup" || die "set-up: $(cat "$T/setup")"
DRIVERS=$QUORVEL_ROOT/c/windows/system/spool/drivers/w32x86/2
USER_INI=$QUORVEL_ROOT/c/windows/corsty.ini
MASTER_INI=$DRIVERS/corsty.ini
[ -d "$DRIVERS" ] || die "no driver folder at $DRIVERS"
mkdir -p "$QUORVEL_ROOT/c/bmp" "$QUORVEL_ROOT/c/windows/temp"
cp "$DATA"/bmp/*.bmp "$QUORVEL_ROOT/c/bmp/"
"$KELPPD" --default-devmode "$DATA/QV2100H.PPD" >"$T/default.dm" || die "default devmode"
"$KELPPD" --edit-devmode "$T/default.dm" "$T/on.dm" WatermarkOn=1 >/dev/null || die "edit-devmode"

# ---- a watermark edited on the page ------------------------------------------------
cp "$DATA/corsty.user.ini" "$USER_INI"
sheet_ok edit docprops QV2100H --mode copy,prompt --in "$T/default.dm" --out "$T/edit.dm" <<'EOF'
dialog CommonPropertySheetUI
select 12320 Watermark
shot page-off
check 211
select 213 Secret
shot page-secret
press 215
dialog 230
text 238 "TOP SECRET"
text 243 48
shot dialog-secret
press 1
dialog CommonPropertySheetUI
press 1
EOF
said edit "DocumentPropertiesW QV2100H mode 6: 1, error [0-9]*"
wm "$T/edit.dm" >"$T/edit.txt"
printf '%s\n' on=1 "text=TOP SECRET" "height=48 escapement=0 weight=700 italic=0 charset=0x86" face=Arial \
    "darkness=20 x=10 y=-20 rop=0x8800c6 outline=0 scale=100 first=0" | diff -u - "$T/edit.txt" || fail "edit: the devmode"
expect_ini edit "$USER_INI" <<'EOF'
QV2100H|Current|1
Secret|Strings|TOP SECRET
Secret|Size|48
Secret|Style|2
:dellowin:|1|Secret
EOF
[ -e "$MASTER_INI" ] && fail "edit: a master copy without the user-default mode"

# ---- the printer's initialising event merges the master copy into the user copy ------
cp "$DATA/corsty.user.ini" "$USER_INI"
cp "$DATA/corsty.master.ini" "$MASTER_INI"
host event QV2100H 3 >"$T/event" || fail "event 3: $(cat "$T/event")"
expect_ini event "$USER_INI" <<'EOF'
:dellowin:|0|Draft
:dellowin:|1|Secret
:dellowin:|2|Company
Company|Strings|ACME INTERNAL
Secret|Strings|TOP SECRET
Draft|Strings|DRAFT
EOF
rm -f "$MASTER_INI"

# ---- the user-default mode: the master merged in, then a new title into it ----------
cp "$DATA/corsty.user.ini" "$USER_INI"
cp "$DATA/corsty.master.ini" "$MASTER_INI"
sheet_ok userdefault docprops QV2100H --mode copy,prompt,userdefault --in "$T/on.dm" --out "$T/ud.dm" <<'EOF'
dialog CommonPropertySheetUI
select 12320 Watermark
rows 213
press 225
dialog 230
text 269 Urgent
text 238 URGENT
shot dialog-new
press 1
dialog CommonPropertySheetUI
shot page-urgent
press 1
EOF
expect_ini userdefault "$USER_INI" <<'EOF'
:dellowin:|2|Company
:dellowin:|3|Urgent
Secret|Strings|TOP SECRET
Urgent|Strings|URGENT
QV2100H|Current|3
EOF
expect_ini "userdefault master" "$MASTER_INI" <<'EOF'
:dellowin:|2|Urgent
Urgent|Strings|URGENT
Company|Strings|ACME INTERNAL
EOF
grep -q '^text=URGENT$' <(wm "$T/ud.dm") || fail "userdefault: $(wm "$T/ud.dm" | sed -n 2p)"

# ---- the silent request: the current watermark and a copy of its bitmap -------------
cp "$DATA/corsty.user.ini" "$USER_INI"
python3 - "$USER_INI" <<'PY'
import sys
s = open(sys.argv[1], encoding="latin-1", newline="").read()
s = s.replace("1=Secret\r\n", "1=Secret\r\n2=Logo\r\n").replace("Current=0", "Current=2")
s += "\r\n[Logo]\r\nFile=C:\\BMP\\BPP24.BMP\r\nScale=150\r\nColor=70\r\n"
open(sys.argv[1], "w", encoding="latin-1", newline="").write(s)
PY
out=$(host docprops QV2100H --mode copy --in "$T/on.dm" --out "$T/silent.dm" | tail -1)
[[ "$out" == "DocumentPropertiesW QV2100H mode 2: 1, error "* ]] || fail "silent: $out"
grep -q 'darkness=70 .* scale=150 ' <(wm "$T/silent.dm") || fail "silent: $(wm "$T/silent.dm" | tail -1)"
tmp=$(tr -d '\r' <"$USER_INI" | sed -n '/^\[Logo\]/,/^\[/s/^TmpFile=//p')
case "$tmp" in
C:\\WINDOWS\\TEMP\\[qQ][vV]????.TMP) ;;
*) fail "silent: TmpFile '$tmp'" ;;
esac
host_tmp=$QUORVEL_ROOT/c/windows/temp/$(basename "${tmp//\\//}")
cmp -s "$host_tmp" "$DATA/bmp/bpp24.bmp" || fail "silent: no copy of the bitmap at $host_tmp"

# ---- refused titles leave the file whole ---------------------------------------------
cp "$DATA/corsty.user.ini" "$USER_INI"
cp "$USER_INI" "$T/before.ini"
{
    printf '%s\n' "dialog CommonPropertySheetUI" "select 12320 Watermark" "check 211" "press 225" "dialog 230"
    for title in ":dellowin:" QV2100H "A]B" "a=b" ";x" ""; do
        printf 'text 269 "%s"\ntext 238 TEXT\npress 1\nanswer messagebox ok\n' "$title"
    done
    printf '%s\n' "shot refused" "press 2" "answer messagebox no" "dialog CommonPropertySheetUI" "press 2"
} >"$T/refused.script"
sheet_ok refused docprops QV2100H --mode copy,prompt --in "$T/on.dm" <"$T/refused.script"
cmp -s "$T/before.ini" "$USER_INI" || fail "refused titles changed the file: $(diff "$T/before.ini" "$USER_INI")"
said_boxes=$(boxes "$OUT/refused/record.jsonl")
[ "$(grep -c '^Please enter the correct Watermark title.$' <<<"$said_boxes")" = 6 ] || fail "refused: $said_boxes"

# ---- a TmpFile that is no copy of ours is left alone ---------------------------------
cp "$DATA/corsty.user.ini" "$USER_INI"
printf 'mine\n' >"$QUORVEL_ROOT/c/bmp/mine.tmp"
python3 -c '
import sys
s = open(sys.argv[1], encoding="latin-1", newline="").read()
s = s.replace("[Secret]\r\n", "[Secret]\r\nFile=C:\\BMP\\BPP8.BMP\r\nTmpFile=C:\\BMP\\MINE.TMP\r\n")
open(sys.argv[1], "w", encoding="latin-1", newline="").write(s)' "$USER_INI"
sheet_ok foreign docprops QV2100H --mode copy,prompt --in "$T/on.dm" --out "$T/foreign.dm" <<'EOF'
dialog CommonPropertySheetUI
select 12320 Watermark
select 213 Secret
shot page-bitmap
press 216
answer messagebox yes "Delete Secret ?"
dialog CommonPropertySheetUI
press 1
EOF
[ "$(cat "$QUORVEL_ROOT/c/bmp/mine.tmp" 2>/dev/null)" = mine ] || fail "foreign: the file was touched"
expect_ini foreign "$USER_INI" <<'EOF'
:dellowin:|1|<none>
Secret|Strings|<none>
EOF

# ---- broken bitmaps through Browse ---------------------------------------------------
cp "$DATA/corsty.user.ini" "$USER_INI"
broken=(no_bm rle8_no_end rle8_run_past_row rle8_too_many_rows rows_missing bpp16 bpp32 height_neg huge)
{
    printf '%s\n' "dialog CommonPropertySheetUI" "select 12320 Watermark" "check 211" "press 225" "dialog 230" "check 233"
    for f in "${broken[@]}"; do
        printf 'press 249\nanswer file C:\\BMP\\%s.BMP\nanswer messagebox ok\n' "${f^^}"
    done
    printf '%s\n' "press 249" 'answer file C:\BMP\BPP4.BMP' "expect 248 C:\\BMP\\BPP4.BMP" "shot bitmap" "press 2" \
        "dialog CommonPropertySheetUI" "press 2"
} >"$T/broken.script"
sheet_ok broken docprops QV2100H --mode copy,prompt --in "$T/on.dm" <"$T/broken.script"
said_boxes=$(boxes "$OUT/broken/record.jsonl")
[ "$(grep -c 'the file format is invalid' <<<"$said_boxes")" = "${#broken[@]}" ] || fail "broken: boxes for ${#broken[@]} files: $said_boxes"

# ---- Shift and Delete: every watermark and the user copy gone -------------------------
cp "$DATA/corsty.user.ini" "$USER_INI"
sheet_ok delete-all docprops QV2100H --mode copy,prompt --in "$T/on.dm" <<'EOF'
dialog CommonPropertySheetUI
select 12320 Watermark
hold shift
press 216
answer messagebox yes "Delete All ?"
hold none
shot deleted
dialog CommonPropertySheetUI
press 1
EOF
[ -e "$USER_INI" ] && fail "delete-all: the user copy is still there: $(cat "$USER_INI")"

exit $failed
