#!/bin/bash
# The document sheet's own dialogs and pages inside spoolhost, driven by
# script files: the User Defined Size dialog and its stored sizes, the Manual
# Duplex page and its binding offset, the quick-setup link and its Setting
# dialog.
#     extras_e2e.sh <build> <data>
# The shots stay in ./extras-e2e for a look.
set -u
BUILD=$1 DATA=$2
source "$(dirname "$0")/e2e_lib.sh" extras shots
export JESSALY_LOG=$T/jessaly.log
# dm FILE FIELD...: the named fields of a devmode file, blank-separated.
dm() {
    python3 - "$@" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
pub = {"papersize": 78}
priv = {"unit": ("<H", 238), "width": ("<H", 240), "length": ("<H", 242), "duplex": ("<H", 356),
        "offset": ("<H", 358), "flags": ("<B", 278)}
out = []
for f in sys.argv[2:]:
    if f == "name":
        out.append(b[220 + 244:220 + 244 + 34].decode("utf-16-le").split("\0")[0])
    elif f in pub:
        out.append(str(struct.unpack_from("<h", b, pub[f])[0]))
    else:
        kind, off = priv[f]
        out.append(str(struct.unpack_from(kind, b, 220 + off)[0]))
print(" ".join(out))
PY
}
# The stored value of printer data NAME on P, as spoolhost shows it.
data() { host getdata "$1" "$2" | sed -n 2p | sed 's/^ *//'; }

{
    echo "add-processor saldren Saldren.DLL"
    echo "add-driver DQV4100 $LIB $DATA/QV4100.PPD"
    echo "add-printer QV4100 DQV4100 C:\\QV4100.PRN"
    echo "set-printer QV4100 --processor WinPrint"
    echo "add-driver DQV2100H $LIB $DATA/QV2100H.PPD"
    echo "add-printer QV2100H DQV2100H C:\\QV2100H.PRN"
    echo "set-printer QV2100H --processor saldren"
} | host shell >"$T/setup" || die "set-up: $(cat "$T/setup")"
DRIVERS=$QUORVEL_ROOT/c/windows/system/spool/drivers/w32x86/2
[ -d "$DRIVERS" ] || die "no driver folder at $DRIVERS"
cp "$DATA/QV2100H.INI" "$DRIVERS/QV2100H.INI"
cp "$DATA/Jessaly.EXE" "$DRIVERS/Jessaly.EXE" && chmod +x "$DRIVERS/Jessaly.EXE"
printf '[Fevrin]\r\nSplLang=1033\r\n' >"$QUORVEL_ROOT/c/windows/win.ini"

# ---- User Defined Size -----------------------------------------------------------
sheet_ok custom docprops QV4100 --mode prompt,copy --out "$T/custom.dm" <<'EOF'
dialog CommonPropertySheetUI
item 24 "User Defined..."
dialog 142
text 126 Card
check 128
text 138 100.0
text 139 150.0
press 140
text 126 A,B;C
expect 126 ABC
text 126 Card
shot custom-size
press 1
dialog CommonPropertySheetUI
press 1
EOF
said custom "DocumentPropertiesW QV4100 mode 6: 1, error [0-9]*"
[ "$(data QV4100 CstPaper)" = "REG_BINARY 18 bytes $(printf 'Card,0,1000,1500;' | xxd -p -u)00" ] ||
    fail "CstPaper: $(data QV4100 CstPaper)"
[ "$(dm "$T/custom.dm" papersize unit width length name)" = "261 0 1000 1500 Card" ] ||
    fail "custom devmode: $(dm "$T/custom.dm" papersize unit width length name)"

# Opened again with that devmode and reverted: no dialog, paper 261 kept (a
# dialog on top would stop the sheet's steps).
sheet_ok custom-again docprops QV4100 --mode prompt,copy --in "$T/custom.dm" --out "$T/again.dm" <<EOF
dialog CommonPropertySheetUI
dump $OUT/custom-again/dump.txt
revert
dialog CommonPropertySheetUI
press 1
EOF
grep -q '"Paper Size" key 24 .* sel 3 ' "$OUT/custom-again/dump.txt" &&
    grep -q 'choice 3 "User Defined..."' "$OUT/custom-again/dump.txt" || fail "custom again: paper 261 not shown"
[ "$(dm "$T/again.dm" papersize width length name)" = "261 1000 1500 Card" ] ||
    fail "custom again: $(dm "$T/again.dm" papersize width length name)"
grep -q '"caption":"142"' "$OUT/custom-again/record.jsonl" && fail "custom again: the dialog opened"

# An ordinary user: the not-saved box, the stored sizes as they were.
before=$(data QV4100 CstPaper)
sheet_ok custom-user --as user docprops QV4100 --mode prompt,copy --out "$T/user.dm" <<'EOF'
dialog CommonPropertySheetUI
item 24 "User Defined..."
dialog 142
text 126 Other
text 138 120.0
text 139 160.0
press 140
press 1
answer messagebox ok "were not saved"
dialog CommonPropertySheetUI
press 1
EOF
[ "$(data QV4100 CstPaper)" = "$before" ] || fail "as a user CstPaper changed: $(data QV4100 CstPaper)"
python3 - "$OUT/custom-user/record.jsonl" <<'PY' || fail "as a user: no not-saved box"
import json, sys
boxes = [e for e in map(json.loads, open(sys.argv[1])) if e["kind"] == "messagebox"]
assert [(e["text"], e["caption"]) for e in boxes] == [
    ("The custom paper sizes were not saved: you may not change this printer's settings.", "User Defined Size")], boxes
PY
[ "$(dm "$T/user.dm" papersize width length name)" = "261 1200 1600 Other" ] ||
    fail "as a user the job's devmode: $(dm "$T/user.dm" papersize width length name)"

# ---- Manual Duplex and the quick-setup link ---------------------------------------
: >"$JESSALY_LOG"
sheet_ok duplex docprops QV2100H --mode prompt,copy --out "$T/duplex.dm" <<'EOF'
dialog CommonPropertySheetUI
select 12320 "Manual Duplex"
shot manual-duplex-off
press 147
check 152
check 154
text 153 12.5
shot manual-duplex-on
press 1
EOF
said duplex "DocumentPropertiesW QV2100H mode 6: 1, error [0-9]*"
[ "$(dm "$T/duplex.dm" duplex offset flags)" = "$((0x100 | 2)) 125 2" ] ||
    fail "manual duplex devmode: $(dm "$T/duplex.dm" duplex offset flags)"
[ "$(data QV2100H BindOffset)" = "REG_DWORD 4 bytes 7D000000 (125)" ] ||
    fail "BindOffset: $(data QV2100H BindOffset)"
python3 - "$OUT/duplex/record.jsonl" <<'PY' || fail "duplex: the quick-setup program's launches"
import json, sys
launches = [e for e in map(json.loads, open(sys.argv[1])) if e["kind"] == "launch"]
assert launches, "none"
for e in launches:
    assert e["text"].endswith("/Jessaly.EXE") and e["args"] == ["1"], e
PY
JINI=$QUORVEL_ROOT/c/windows/jessaly.ini
# The model's set for the language, and only the values that differ from the stored ones (none: 0).
printf '%s\n' '[Jessaly]' 'Printer=QV2100H' '' '[QV2100H]' 'Model=QV2100H.INI' 'Lang=ENG' 'Set=10,11,12' 'Bits=0x700' \
    '11=258' |
    diff -u - <(tr -d '\r' <"$JINI") || fail "jessaly.ini after the sheet"

sheet_ok setting docprops QV2100H --mode prompt,copy <<'EOF'
dialog CommonPropertySheetUI
push 37
dialog 272
shot setting
press 2
dialog CommonPropertySheetUI
press 2
EOF
grep -q '"caption":"272"' "$OUT/setting/record.jsonl" || fail "push 37: no Setting dialog"

exit $failed
