#!/bin/bash
# The printer property sheet inside spoolhost, driven by script files: the
# tray table written at open and read back as the renderer reads it, the
# tray boxes, a tray the installed options rule out, a stored table in our
# texts, the read-only sheet of a user, the memory, halftone and language
# written at apply.
#     devsheet_e2e.sh <build> <data>
# The shots stay in ./devsheet-e2e for a look.
set -u
BUILD=$1 DATA=$2
source "$(dirname "$0")/e2e_lib.sh" devsheet shots
READER=$BUILD/driver/ui/tests/kelduin_kernel_reader
# The tray items of a dump: "<name>=<choice>[*][#]" (* checked, # its box disabled, - the tray disabled).
trays() {
    python3 - "$1" <<'PY'
import re, sys
rows = []
text = open(sys.argv[1]).read().split("\n")
current = None
for line in text:
    m = re.match(r'\s*item \d+ "([^"]*)" key (\d+) .* sel (\d+) flags (\S+) box .* (checked|unchecked)', line)
    if m:
        current = [m.group(1), int(m.group(3)), m.group(4).split(","), m.group(5), []] if int(m.group(2)) >= 256 else None
        if current:
            rows.append(current)
        continue
    c = re.match(r'\s*choice \d+ "([^"]*)"', line)
    if c and current is not None:
        current[4].append(c.group(1))
words = []
for name, sel, flags, box, choices in rows:
    w = name + "=" + choices[sel]
    if box == "checked": w += "*"
    if "ext-disabled" in flags: w += "#"
    if "disabled" in flags: w += "-"
    words.append(w)
print(" ".join(words))
PY
}

{
    echo "add-driver DDEV $LIB $DATA/QVDEV.PPD"
    echo "add-driver D4100 $LIB $DATA/QV4100.PPD"
    for p in P1 P2 P3 P4 P5 P6; do echo "add-printer $p DDEV C:\\$p.PRN"; done
    echo "add-printer Q4 D4100 C:\\Q4.PRN"
} | host shell >"$T/setup" || die "set-up: $(cat "$T/setup")"

# ---- the table written at open, as the renderer reads it ------------------------------
printf '[Locale]\nCountry=49\n' >"$QUORVEL_ROOT/machine.ini"
sheet open-metric devprops P1 <<EOF
dialog CommonPropertySheetUI
dump $OUT/open-metric/dump.txt
shot printer-sheet
press 2
EOF
[ "$rc" = 0 ] || fail "open: exit $rc: $(cat "$OUT/open-metric/stderr.txt")"
said open-metric "CommonPropertySheetUIW P1 DrvDevicePropertySheets: 1, result 0, error [0-9]*"
"$READER" P1 "$DIR/QVDEV.PPD" --slots | grep '^tray' >"$T/p1" || fail "no table read back"
printf '%s\n' "tray Upper form A4 printer form  flag 0 slot 0" "tray Lower form A4 printer form  flag 0 slot 1" \
    "tray Tray1 form A4 printer form  flag 0 slot 2" "tray Tray2 form A4 printer form  flag 0 slot 3" \
    "tray Manual Feed form A4 printer form  flag 0 slot manual" | diff -u - "$T/p1" || fail "the table at open (A4)"
[ "$(trays "$OUT/open-metric/dump.txt")" = "Upper=A4 Lower=A4 Tray One=A4 Tray Two=A4 Manual Feed=A4" ] ||
    fail "trays at open: $(trays "$OUT/open-metric/dump.txt")"
grep -q 'flags update-permission' "$OUT/open-metric/dump.txt" || fail "the admin's sheet is read-only"
printf '[Locale]\nCountry=1\n' >"$QUORVEL_ROOT/machine.ini"
sheet open-letter devprops P2 <<'EOF'
dialog CommonPropertySheetUI
press 2
EOF
[ "$("$READER" P2 "$DIR/QVDEV.PPD" | grep -c 'form Letter')" = 5 ] || fail "Letter on every tray"

# ---- the boxes ---------------------------------------------------------------------
sheet boxes devprops P1 <<EOF
dialog CommonPropertySheetUI
ext 256 1
ext 258 1
dump $OUT/boxes/two.txt
item 257 "Letter"
item 258 "Letter"
item 259 "Letter"
item 260 "Letter"
dump $OUT/boxes/sole.txt
press 1
EOF
[ "$(trays "$OUT/boxes/two.txt")" = "Upper=A4 Lower=A4 Tray One=A4* Tray Two=A4 Manual Feed=A4" ] ||
    fail "two A4 trays with the box: $(trays "$OUT/boxes/two.txt")"
# Lower took Letter alone, so its box was checked; the later Letter trays lose
# theirs to it (Tray One's too). Upper holds A4 alone now.
[ "$(trays "$OUT/boxes/sole.txt")" = "Upper=A4*# Lower=Letter* Tray One=Letter Tray Two=Letter Manual Feed=Letter" ] ||
    fail "a sole A4 tray: $(trays "$OUT/boxes/sole.txt")"
"$READER" P1 "$DIR/QVDEV.PPD" --slots | grep -qx "tray Upper form A4 printer form  flag 1 slot 0" ||
    fail "the sole A4 tray's flag: $("$READER" P1 "$DIR/QVDEV.PPD")"

# ---- a tray the installed options rule out ------------------------------------------------
# The record as the sheet wrote it, with the installed option Option1 False
# (its selection byte follows the installable features' order in the description).
rec=$(host getdata P1 PrinterData | sed -n 's/.* bytes \([0-9A-F]*\).*/\1/p')
[ -n "$rec" ] || die "no record stored"
k=$("$KELPPD" --dump "$DIR/QVDEV.PPD" | awk '/^feature .* installable/ { if ($3 == "Option1") print n; n++ }')
[ -n "$k" ] || die "no Option1 among the installable features"
off=$(((44 + k) * 2))
host setdata P3 PrinterData binary "${rec:0:off}01${rec:off+2}" >/dev/null || fail "setdata"
host setdata P3 PrinterDataSize dword 108 >/dev/null
sheet lower devprops P3 <<EOF
dialog CommonPropertySheetUI
dump $OUT/lower/dump.txt
press 2
EOF
[ "$(trays "$OUT/lower/dump.txt")" = "Upper=Letter Lower= No Assignment#- Tray One=Letter Tray Two=Letter Manual Feed=Letter" ] ||
    fail "the ruled-out tray: $(trays "$OUT/lower/dump.txt")"

# ---- a table stored in our texts ---------------------------------------------------------
table=$(python3 - <<'PY'
import struct
def w(s): return s.encode("utf-16-le") + b"\0\0"
body = b"".join(w(t) + w(f) + w("") + struct.pack("<H", g) for t, f, g in
                [("Auto Select", "Legal", 0), ("Upper", "A4", 1), ("Manual Feed", "Letter", 0)]) + b"\0\0"
print((struct.pack("<H", len(body) + 2) + body).hex())
PY
)
printf '%s\n' "setdata Q4 TrayFormSize dword $((${#table} / 2))" "setdata Q4 TrayFormTable binary $table" |
    host shell >/dev/null || fail "stored table"
sheet texts devprops Q4 <<EOF
dialog CommonPropertySheetUI
dump $OUT/texts/dump.txt
press 2
EOF
[ "$(trays "$OUT/texts/dump.txt")" = "Manual Feed= No Assignment# Auto Select=Legal*# Upper=A4*# Lower= No Assignment#- Manual Feed=Letter*#" ] ||
    fail "a table in our texts: $(trays "$OUT/texts/dump.txt")"

# ---- a user's sheet is read-only ---------------------------------------------------------------
host dump >"$T/before"
sheet user --as user props P1 <<EOF
dialog CommonPropertySheetUI
dump $OUT/user/dump.txt
press 1
EOF
said user "PrinterPropertiesW P1: success, error [0-9]*"
grep -q update-permission "$OUT/user/dump.txt" && fail "a user's sheet may change things"
host dump >"$T/after"
diff -u "$T/before" "$T/after" || fail "a user's OK changed the printer"
sheet user-devprops --as user devprops P4 <<'EOF'
dialog CommonPropertySheetUI
press 1
EOF
said user-devprops "CommonPropertySheetUIW P4 DrvDevicePropertySheets: 1, result 1, error [0-9]*"
[ -z "$("$READER" P4 "$DIR/QVDEV.PPD" | grep '^tray')" ] || fail "a user's sheet wrote the table"

# ---- memory, halftone, language at apply ----------------------------------------------------
printf '[Fevrin]\nSplLang=1033\n' >"$QUORVEL_ROOT/c/windows/win.ini"
sheet apply props P5 <<EOF
dialog CommonPropertySheetUI
dump $OUT/apply/before.txt
item 1 4096
push 3
dialog DeviceHalftoneDlg
shot halftone
text 1431 15000
press 1
dialog CommonPropertySheetUI
press 1
EOF
[ "$rc" = 0 ] || fail "apply: exit $rc: $(cat "$OUT/apply/stderr.txt")"
said apply "PrinterPropertiesW P5: success, error [0-9]*"
grep -q '"Installed Memory" key 1 .* range 1024\.\.32768 suffix "KB" sel 8192' "$OUT/apply/before.txt" ||
    fail "memory as a number: $(grep 'key 1 ' "$OUT/apply/before.txt")"
"$READER" P5 "$DIR/QVDEV.PPD" | grep -q "^record 40a 108 flags [0-9a-f]* memory 4194304 language" ||
    fail "memory: $("$READER" P5 "$DIR/QVDEV.PPD" | head -1)"
[ "$(host getdata P5 FreeMem | grep -o '(4096)')" = "(4096)" ] || fail "FreeMem: $(host getdata P5 FreeMem)"
python3 - "$(host getdata P5 CurDevHTInfo | sed -n 's/.* bytes \([0-9A-F]*\).*/\1/p')" <<'PY' || fail "halftone"
import struct, sys
b = bytes.fromhex(sys.argv[1])
assert len(b) == 132 and struct.unpack_from("<i", b, 96)[0] == 15000, b[96:100]
PY
tr -d '\r' <"$QUORVEL_ROOT/c/windows/win.ini" | grep -qx 'SplLang=2052' || fail "the language choice kept the old SplLang"

# ---- About from the printer sheet ----------------------------------------------------------
sheet about devprops P6 <<'EOF'
dialog CommonPropertySheetUI
about
dialog 110
shot about
dblclick ctrl+shift
dialog 171
shot hidden
press 2
dialog 110
press 1
dialog CommonPropertySheetUI
press 2
EOF
[ "$rc" = 0 ] || fail "about: exit $rc: $(cat "$OUT/about/stderr.txt")"
python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["title"] == "About DDEV"' "$OUT/about/01-about.json" ||
    fail "the About title"

exit $failed
