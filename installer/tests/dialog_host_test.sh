#!/bin/bash
# installer_dialog_host driven by dialogs.script on a fresh machine root: what
# each dialog ended with, where it stood on the screen, the record's boxes and
# session end, and the shots.
#     dialog_host_test.sh HOST SCRIPT PE_FIXTURES SHOTS_DIR WIDTH HEIGHT
set -u
HOST=$1
SCRIPT=$2
PE=$3
SHOTS=$4
WIDTH=$5
HEIGHT=$6
T=$(mktemp -d /tmp/installer-host-XXXXXX)
trap 'rm -rf "$T"' EXIT
FAILS=0
fail() {
    echo "FAIL: $*"
    FAILS=$((FAILS + 1))
}

export QUORVEL_ROOT=$T/root
mkdir -p "$QUORVEL_ROOT/c/windows/system" "$QUORVEL_ROOT/d/QUORVEL/DISK1"
printf '[Locale]\nLanguage=0x0804\nAnsiCodePage=936\n' >"$QUORVEL_ROOT/machine.ini"
# 4.0.0.950 installed, last written after the 4.0.0.900 on the disk.
cp "$PE/V950.DLL" "$QUORVEL_ROOT/c/windows/system/A.DRV"
cp "$PE/V900.DLL" "$QUORVEL_ROOT/d/QUORVEL/DISK1/A.DRV"
touch -d '1995-12-31 00:50:01' "$QUORVEL_ROOT/d/QUORVEL/DISK1/A.DRV"
rm -rf "$SHOTS"
mkdir -p "$SHOTS"

export QUORVEL_UI_SCRIPT=$SCRIPT QUORVEL_UI_RECORD=$T/record.jsonl QUORVEL_UI_SHOTS=$SHOTS QUORVEL_UI_TIMEOUT=30
export INSTALLER_VERSION_TYPE=1
timeout 120 "$HOST" >"$T/out" 2>"$T/err"
code=$?
[ $code -eq 0 ] || { fail "the host ended with $code"; cat "$T/err"; }
cat "$T/out"

want() { grep -qxF "$1" "$T/out" || fail "no line \"$1\""; }
want "CONFIRMDLG -> 1004"
want "VER_CHECK -> 0"
want "FONT -> 1 asked 1"
# Only the second entry chosen: model 1 off, model 3 on, model 2 (not listed) as it was.
want "SELECTDRVMULTI -> 1 marks 001"
want "SELECTDRIVE -> 1 D:\\QUORVEL\\DISK1"
want "WIN_RESTART -> 1"

# Centred across; down at two thirds of the free height under 1000 pixels, else halfway.
while read -r name _ x y _ w h _ sw sh; do
    [ "$sw $sh" = "$WIDTH $HEIGHT" ] || fail "$name: the screen is $sw x $sh"
    ex=$(((sw - w) / 2))
    if [ "$sw" -lt 1000 ]; then ey=$(((sh - h) * 2 / 3)); else ey=$(((sh - h) / 2)); fi
    # The frame may shift the place by a few pixels.
    [ $((x - ex)) -ge -4 ] && [ $((x - ex)) -le 4 ] && [ $((y - ey)) -ge -4 ] && [ $((y - ey)) -le 30 ] ||
        fail "$name at $x,$y, not near $ex,$ey"
done < <(grep ' at .* screen ' "$T/out")
[ "$(grep -c ' at .* screen ' "$T/out")" -eq 4 ] || fail "not every dialog said where it was"

python3 - "$T/record.jsonl" "$SHOTS" <<'PY' || FAILS=$((FAILS + 1))
import glob, json, sys
rec = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
bad = []
boxes = [r for r in rec if r["kind"] == "messagebox"]
# The cancel question once (F3 in FONT), the missing folder once; nothing else.
if len(boxes) != 2:
    bad.append("boxes: %r" % [b["text"] for b in boxes])
elif boxes[0]["answer"] not in ("no", "7") or "现在结束安装吗" not in boxes[0]["text"]:
    bad.append("cancel question: %r" % boxes[0])
ends = [r for r in rec if r["kind"] == "endsession"]
if len(ends) != 1 or ends[0].get("args") != ["2", "0"]:
    bad.append("endsession: %r" % ends)
def dump(name):
    files = glob.glob(sys.argv[2] + "/*-" + name + ".json")
    return json.load(open(files[0], encoding="utf-8")) if files else None
def texts(node, out):
    if isinstance(node, dict):
        if node.get("text"): out.append(node["text"])
        for v in node.values(): texts(v, out)
    elif isinstance(node, list):
        for v in node: texts(v, out)
    return out
for name, need in [("copying_0", ["  0%"]), ("copying_5", ["100%"]), ("ver_check", ["0.950", "0.900"]),
                   ("confirmdlg", ["F1.TTF"]), ("win_restart", ["重新启动 Windows"])]:
    d = dump(name)
    if d is None:
        bad.append("no shot " + name)
        continue
    all_text = "\n".join(texts(d, []))
    for n in need:
        if n not in all_text:
            bad.append("%s lacks %r" % (name, n))
for b in bad:
    print("FAIL:", b)
sys.exit(1 if bad else 0)
PY

echo "$FAILS failed"
[ $FAILS -eq 0 ]
