#!/bin/bash
# The document property sheets inside spoolhost, driven by script files:
# the option trees against reviewed dumps, the system's descriptions, the
# devmode a sheet hands back, conflicts, the pages and the absent library.
#     docsheet_e2e.sh <build> <data> <golden>
# QUORVEL_UPDATE_GOLDENS=1 writes the reviewed dumps anew (review the diff).
# The shots stay in ./docsheet-e2e for a look.
set -u
BUILD=$1 DATA=$2 GOLDEN=$3
source "$(dirname "$0")/e2e_lib.sh" docsheet shots
# The quick-setup settings an earlier sheet's OK wrote would reach the next one's devmode.
before_sheet() { rm -f "$QUORVEL_ROOT/c/windows/jessaly.ini"; }
# An item, header or choice without a text.
empty() { grep -qE '^ *(item|header|choice) [0-9]+ ""' "$1"; }
# dm FILE FIELD...: the named fields of a devmode file, blank-separated.
dm() {
    python3 - "$@" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
pub = {"scale": 84, "source": 88, "duplex": 94, "papersize": 78}
priv = {"pages": ("<i", 360), "nup": ("<H", 186), "media": ("<H", 190), "sleep": ("<H", 184),
        "nomaker": ("<B", 364)}
out = []
for f in sys.argv[2:]:
    if f == "form":
        out.append(b[102:166].decode("utf-16-le").split("\0")[0])
    elif f in pub:
        out.append(str(struct.unpack_from("<h", b, pub[f])[0]))
    else:
        kind, off = priv[f]
        out.append(str(struct.unpack_from(kind, b, 220 + off)[0]))
print(" ".join(out))
PY
}

# sheets NAME FILE: one host's shell for the subcommands of FILE, the script
# $OUT/NAME/steps.script driving their sheets one after another (a start of the
# host with its windows costs more than a sheet); output and exit code as sheet's.
sheets() {
    before_sheet
    (cd "$OUT/$1" && QUORVEL_UI_SCRIPT=steps.script QUORVEL_UI_SHOTS="$OUT/$1" \
        QUORVEL_UI_RECORD="$OUT/$1/record.jsonl" "$HOST" shell <"$2" >stdout.txt 2>stderr.txt)
    rc=$?
}

# Printers: each fixture with the built-in processor and with the maker's.
{
    echo "add-processor saldren Saldren.DLL"
    for f in QV4100 QV2100H QVTRAY QVCONF QVNUP; do
        echo "add-driver D$f $LIB $DATA/$f.PPD"
        echo "add-printer $f D$f C:\\$f.PRN"
        echo "set-printer $f --processor WinPrint"
        echo "add-printer ${f}M D$f C:\\${f}M.PRN"
        echo "set-printer ${f}M --processor saldren"
    done
} | host shell >"$T/setup" || die "set-up: $(cat "$T/setup")"

# ---- the trees against the reviewed dumps ----------------------------------------
mkdir -p "$OUT/trees"
: >"$OUT/trees/steps.script"
: >"$T/trees"
for f in QV4100 QV2100H QVTRAY QVCONF QVNUP; do
    for p in "$f" "${f}M"; do
        mkdir -p "$OUT/tree-$p"
        echo "docprops $p --mode prompt,copy --out $T/$p.dm" >>"$T/trees"
        printf '%s\n' "dialog CommonPropertySheetUI" "dump $OUT/tree-$p/dump.txt" "press 2" >>"$OUT/trees/steps.script"
    done
done
sheets trees "$T/trees"
[ "$rc" = 0 ] || fail "trees: exit $rc: $(cat "$OUT/trees/stderr.txt")"
for f in QV4100 QV2100H QVTRAY QVCONF QVNUP; do
    for p in "$f" "${f}M"; do
        said trees "DocumentPropertiesW $p mode 6: 2, error [0-9]*"
        [ -n "${QUORVEL_UPDATE_GOLDENS:-}" ] && cp "$OUT/tree-$p/dump.txt" "$GOLDEN/doc.$p.txt"
        diff -u "$GOLDEN/doc.$p.txt" "$OUT/tree-$p/dump.txt" || fail "tree $p differs from the reviewed dump"
        empty "$OUT/tree-$p/dump.txt" && fail "tree $p: an empty text"
    done
done
# The host-based printer without the maker's processor: no Copies, no TrueType, up to 2 in 1.
grep -q 'key 11 ' "$OUT/tree-QVNUP/dump.txt" && fail "QVNUP: a Copies item"
grep -q 'key 35 ' "$OUT/tree-QVNUP/dump.txt" && fail "QVNUP: a TrueType item"
grep -q '"4 in 1"' "$OUT/tree-QVNUP/dump.txt" && fail "QVNUP: 4 in 1 without the maker's processor"
grep -q '"1 in 3x3 pages"' "$OUT/tree-QVNUPM/dump.txt" || fail "QVNUPM: no poster layout"
grep -q '"Sleep Time" key 26 .* range 1\.\.240 .* sel 5 .*box ' "$OUT/tree-QVNUP/dump.txt" || fail "QVNUP: sleep time"
grep -q 'key 11 .* range 1\.\.99 ' "$OUT/tree-QV4100/dump.txt" || fail "QV4100: copies up to 99"

# A stored sleep time of 0 is Off: the box checked and the number greyed, showing the default.
"$KELPPD" --default-devmode "$DATA/QVNUP.PPD" >"$T/nup.dm"
"$KELPPD" --edit-devmode "$T/nup.dm" "$T/off.dm" SleepTime=0 >/dev/null || die "edit-devmode"
sheet sleep-off docprops QVNUP --mode prompt,copy --in "$T/off.dm" <<EOF
dialog CommonPropertySheetUI
dump $OUT/sleep-off/dump.txt
press 2
EOF
grep -q '"Sleep Time" key 26 .* type-disabled sel 5 .* checked' "$OUT/sleep-off/dump.txt" || fail "sleep off"
# dmDefaultSource 258 with the form source shows choice 3.
"$KELPPD" --default-devmode "$DATA/QV4100.PPD" >"$T/4100.dm"
"$KELPPD" --edit-devmode "$T/4100.dm" "$T/258.dm" dmDefaultSource=258 >/dev/null
sheet source-258 docprops QV4100 --mode prompt,copy --in "$T/258.dm" <<EOF
dialog CommonPropertySheetUI
dump $OUT/source-258/dump.txt
press 2
EOF
grep -q '"Paper Source" key 23 .* sel 3 ' "$OUT/source-258/dump.txt" || fail "source 258: $(grep 'key 23' "$OUT/source-258/dump.txt")"

# ---- every description of the system's filters ------------------------------------
# One host's shell for all their printers, and one for all their sheets.
if [ -d /usr/share/ppd ]; then
    sys=()
    n=0
    while IFS= read -r ppd; do
        n=$((n + 1))
        "$KELPPD" --dump "$ppd" >/dev/null 2>&1 || continue  # only those that parse
        sys+=("$n $ppd")
    done < <(find /usr/share/ppd -type f -name '*.ppd' | sort)
    [ "$n" -gt 0 ] || echo "note: no descriptions under /usr/share/ppd"
    mkdir -p "$OUT/sys"
    : >"$T/sys-setup"
    : >"$T/sys-sheets"
    : >"$OUT/sys/steps.script"
    for entry in "${sys[@]}"; do
        i=${entry%% *} ppd=${entry#* }
        printf '%s\n' "add-driver DSYS$i $LIB $ppd" "add-printer SYS$i DSYS$i C:\\SYS$i.PRN" \
            "set-printer SYS$i --processor saldren" >>"$T/sys-setup"
        echo "docprops SYS$i --mode prompt,copy" >>"$T/sys-sheets"
        mkdir -p "$OUT/sys-$i"
        printf '%s\n' "dialog CommonPropertySheetUI" "dump $OUT/sys-$i/dump.txt" "press 2" >>"$OUT/sys/steps.script"
    done
    host shell <"$T/sys-setup" >"$T/sys-setup.out" || fail "set-up of the system's descriptions: $(cat "$T/sys-setup.out")"
    sheets sys "$T/sys-sheets"
    [ "$rc" = 0 ] || fail "the system's sheets: exit $rc: $(tail -3 "$OUT/sys/stderr.txt")"
    # Every paper of each description is in the Form list.
    for entry in "${sys[@]}"; do echo "${entry#* }"; done | python3 -c '
import re, sys
for path in sys.stdin.read().splitlines():
    text = open(path, encoding="latin-1").read()
    papers = re.findall(r"^\*Paper ([^/:\s]+)", text, re.M)
    sizes = re.findall(r"^\*PageSize ([^/:\s]+)", text, re.M)
    print(len(papers or sizes))
' >"$T/sys-papers"
    k=0
    for entry in "${sys[@]}"; do
        k=$((k + 1))
        i=${entry%% *} ppd=${entry#* }
        d=$OUT/sys-$i/dump.txt
        grep -q "^DocumentPropertiesW SYS$i mode 6: [1-9][0-9]*, error" "$OUT/sys/stdout.txt" && [ -s "$d" ] ||
            { fail "$ppd: $(grep "SYS$i mode 6" "$OUT/sys/stdout.txt")"; continue; }
        empty "$d" && fail "$ppd: an empty text"
        grep -q '"0 in 1"' "$d" && fail "$ppd: a layout of 0 pages"
        want=$(sed -n "${k}p" "$T/sys-papers")
        got=$(awk '/key 24 pub 9/{on=1; next} /^ *(item|header) /{on=0} on && /choice/' "$d" | wc -l)
        [ "$want" = "$got" ] || fail "$ppd: $want papers, $got forms"
    done
fi

# ---- the devmode handed back ---------------------------------------------------------
sheet poster docprops QVNUPM --mode prompt,copy --out "$T/poster.dm" <<'EOF'
dialog CommonPropertySheetUI
item MultiplePage "1 in 3x3 pages"
press 1
EOF
said poster "DocumentPropertiesW QVNUPM mode 6: 1, error [0-9]*"
[ "$(dm "$T/poster.dm" pages nup scale nomaker)" = "-9 0 100 0" ] ||
    fail "poster: $(dm "$T/poster.dm" pages nup scale nomaker)"
sheet second-tray docprops QVTRAY --mode prompt,copy --out "$T/tray.dm" <<'EOF'
dialog CommonPropertySheetUI
item 23 "Second Tray"
press 1
EOF
[ "$(dm "$T/tray.dm" source)" = 257 ] || fail "second tray without the form source: $(dm "$T/tray.dm" source)"
sheet two-in-one docprops QVNUP --mode prompt,copy --out "$T/2in1.dm" <<'EOF'
dialog CommonPropertySheetUI
item MultiplePage "2 in 1"
item 10 150
press 1
EOF
# Without the maker's processor no helper takes the pages: the devmode says so, for the renderer.
[ "$(dm "$T/2in1.dm" nup scale pages nomaker)" = "2 100 0 1" ] ||
    fail "2 in 1: $(dm "$T/2in1.dm" nup scale pages nomaker)"
# PCL: the maker's processor lays 2 pages on a sheet out (the helper's count
# equals Multiple Page, so the renderer leaves them); without it the renderer does.
for p in QV4100 QV4100M; do
    sheet "two-up-$p" docprops "$p" --mode prompt,copy --out "$T/2up-$p.dm" <<'EOF'
dialog CommonPropertySheetUI
item MultiplePage 1
press 1
EOF
done
[ "$(dm "$T/2up-QV4100.dm" nup pages nomaker)" = "2 0 1" ] || fail "PCL 2-up: $(dm "$T/2up-QV4100.dm" nup pages nomaker)"
[ "$(dm "$T/2up-QV4100M.dm" nup pages nomaker)" = "2 2 0" ] ||
    fail "PCL 2-up, the maker's: $(dm "$T/2up-QV4100M.dm" nup pages nomaker)"
sheet envelope docprops QVCONF --mode prompt,copy --out "$T/com10.dm" <<'EOF'
dialog CommonPropertySheetUI
item 24 Com-10
press 1
EOF
[ "$(dm "$T/com10.dm" form papersize)" = "Com10 20" ] || fail "Com-10: $(dm "$T/com10.dm" form papersize)"
sheet envelope-again docprops QVCONF --mode prompt,copy --in "$T/com10.dm" <<EOF
dialog CommonPropertySheetUI
dump $OUT/envelope-again/dump.txt
press 2
EOF
grep -q '"Paper Size" key 24 .* sel 3 ' "$OUT/envelope-again/dump.txt" || fail "Com10 not shown again"
head -c 772 /dev/urandom >"$T/template.bin"
printf '\xdc\x00\x28\x02' | dd of="$T/template.bin" bs=1 seek=68 conv=notrunc 2>/dev/null
sheet cancel docprops QVCONF --mode prompt,copy --template "$T/template.bin" --out "$T/cancel.dm" <<'EOF'
dialog CommonPropertySheetUI
item 24 Com-10
press 2
EOF
said cancel "DocumentPropertiesW QVCONF mode 6: 2, error [0-9]*"
cmp "$T/template.bin" "$T/cancel.dm" || fail "cancel changed the output buffer"
sheet readonly docprops QVCONF --mode prompt,copy,nopermission <<EOF
dialog CommonPropertySheetUI
dump $OUT/readonly/dump.txt
item 24 Com-10
press 1
EOF
[ "$rc" = 3 ] || fail "read-only: a change went through (exit $rc)"
grep -q update-permission "$OUT/readonly/dump.txt" && fail "read-only: the set says it may be changed"
grep -q "flags about-callback" "$OUT/readonly/dump.txt" || fail "read-only: no about callback"

# ---- conflicts -------------------------------------------------------------------------
# Resolve on a document conflict: the devmode follows the choice made.
sheet resolve docprops QVCONF --mode prompt,copy --out "$T/resolve.dm" <<'EOF'
dialog CommonPropertySheetUI
item MediaType Thick
item 23 Feeder
dialog 100
shot conflicts
press 108
dialog CommonPropertySheetUI
press 1
EOF
[ "$rc" = 0 ] || fail "resolve: exit $rc: $(cat "$OUT/resolve/stderr.txt")"
[ "$(dm "$T/resolve.dm" source media)" = "15 2" ] || fail "resolve: $(dm "$T/resolve.dm" source media)"
grep -q '"Paper Source"' "$OUT/resolve/01-conflicts.json" || fail "resolve: the item's name"
# Ignore stops the dialogs while changing, apply still shows them: a document
# conflict offers only Cancel, which keeps the sheet open.
sheet ignore docprops QVCONF --mode prompt,copy --out "$T/ignore.dm" <<'EOF'
dialog CommonPropertySheetUI
item MediaType Thick
item 23 Feeder
dialog 100
press 101
dialog CommonPropertySheetUI
item 23 Lower
item 23 Feeder
press 1
dialog 100
shot closing-document
press 2
dialog CommonPropertySheetUI
dump ignore-after.txt
press 2
EOF
[ "$rc" = 0 ] || fail "ignore: exit $rc: $(cat "$OUT/ignore/stderr.txt")"
said ignore "DocumentPropertiesW QVCONF mode 6: 2, error [0-9]*"
python3 - "$OUT/ignore/01-closing-document.json" <<'PY' || fail "ignore: the closing form"
import json, sys
w = {x["objectName"]: x for x in json.load(open(sys.argv[1]))["widgets"]}
assert "108" not in w and "101" not in w and "2" in w, sorted(w)
PY
# An installable conflict offers Ignore at apply, which applies.
sheet installable docprops QVCONF --mode prompt,copy --out "$T/lower.dm" <<'EOF'
dialog CommonPropertySheetUI
item 23 Lower
dialog 100
press 101
dialog CommonPropertySheetUI
press 1
dialog 100
shot closing-installable
press 101
EOF
[ "$rc" = 0 ] || fail "installable: exit $rc: $(cat "$OUT/installable/stderr.txt")"
said installable "DocumentPropertiesW QVCONF mode 6: 1, error [0-9]*"
[ "$(dm "$T/lower.dm" source)" = 257 ] || fail "installable: $(dm "$T/lower.dm" source)"
# Two-sided printing rules out the envelope, and the form moves to the first free one.
sheet duplex-form docprops QVCONF --mode prompt,copy --out "$T/duplex.dm" <<EOF
dialog CommonPropertySheetUI
item 24 Com-10
item 13 "Long Side"
dump $OUT/duplex-form/dump.txt
press 1
EOF
[ "$(dm "$T/duplex.dm" form duplex)" = "Letter 2" ] || fail "duplex form: $(dm "$T/duplex.dm" form duplex)"
grep -q 'choice 3 "Com-10" icon 64054 value [0-9]* hide warn' "$OUT/duplex-form/dump.txt" || fail "duplex: Com-10 shown"
# Resolve without the form source: the first tray is choice 0.
sheet tray-resolve docprops QVTRAY --mode prompt,copy --out "$T/tr.dm" <<'EOF'
dialog CommonPropertySheetUI
item 24 Legal
item 23 "Second Tray"
dialog 100
press 108
dialog CommonPropertySheetUI
press 1
EOF
[ "$(dm "$T/tr.dm" source form)" = "1 Legal" ] || fail "tray resolve: $(dm "$T/tr.dm" source form)"
# A media type against two-sided printing reaches the job query.
sheet media-duplex docprops QVCONF --mode prompt,copy --out "$T/md.dm" <<'EOF'
dialog CommonPropertySheetUI
item 13 "Long Side"
item MediaType Transparency
press 1
EOF
[ "$(dm "$T/md.dm" media duplex)" = "4 2" ] || fail "media and duplex: $(dm "$T/md.dm" media duplex)"
printf 'job\n' >"$T/job"
host set-printer QVCONF --hold on >/dev/null || fail "hold"
out=$(host print QVCONF "$T/job" --devmode "$T/md.dm")
[ "$out" = 'job 1 held: "Conflicting printer feature selection"' ] || fail "job query: $out"

# ---- pages -----------------------------------------------------------------------------
sheet pages-QV4100 docprops QV4100 --mode prompt,copy <<EOF
dialog CommonPropertySheetUI
shot tree
page 0
shot standard
page 2
shot device-options
dump $OUT/pages-QV4100/dump.txt
page 1
item MediaType Thick
shot media-icons
press 2
EOF
grep -qx 'page 2 "Device Options" 113' "$OUT/pages-QV4100/dump.txt" || fail "no Device Options page"
sheet pages-QVNUPM docprops QVNUPM --mode prompt,copy <<EOF
dialog CommonPropertySheetUI
dump $OUT/pages-QVNUPM/first.txt
shot tree
page 2
shot manual-duplex
page 3
shot watermark
page 1
item MultiplePage "4 in 1"
shot layout-icons
press 2
EOF
head -5 "$OUT/pages-QVNUPM/first.txt" >"$T/pages"
printf '%s\n' 'sheet "QVNUPM Properties" active 1 pages 4' 'page 0 "Page Setup" StandardPage' \
    'page 1 "Advanced" TreeViewPage' 'page 2 "Manual Duplex" 158' 'page 3 "Watermark" 210' | diff -u - "$T/pages" ||
    fail "QVNUPM pages"
sheet advanced advdocprops QV4100 --out "$T/adv.dm" <<EOF
dialog CommonPropertySheetUI
dump $OUT/advanced/dump.txt
shot advanced
item 10 120
press 1
EOF
said advanced "AdvancedDocumentPropertiesW QV4100: 1, error [0-9]*"
head -3 "$OUT/advanced/dump.txt" >"$T/adv"
printf '%s\n' 'sheet "QV4100 Properties" active 0 pages 2' 'page 0 "Advanced" TreeViewPage' \
    'page 1 "Device Options" 113' | diff -u - "$T/adv" || fail "advanced pages"
[ "$(dm "$T/adv.dm" scale)" = 120 ] || fail "advanced: $(dm "$T/adv.dm" scale)"
out=$(QUORVEL_ABSENT_MODULES=compstui.dll host docprops QV4100 --mode prompt,copy | tail -1)
[ "$out" = "DocumentPropertiesW QV4100 mode 6: -1, error 126" ] || fail "without the sheet library: $out"

# The poster text of a translation with other markers: the side twice, the
# rest as written. The library's texts are the table beside it: a copy of the
# library with its own table (last, as it takes the driver folder's link).
mkdir -p "$T/text" && cp "$LIB" "$T/text/"
sed 's/^12178\t.*/12178\t1 in %dx%d pages %s%n \x80/' "$BUILD/driver/ui/kelduin.str" >"$T/text/kelduin.str"
host add-driver DQVNUP "$T/text/libkelduin.so" "$DATA/QVNUP.PPD" >/dev/null || fail "the copy's driver"
sheet poster-text docprops QVNUPM --mode prompt <<EOF
dialog CommonPropertySheetUI
dump $OUT/poster-text/dump.txt
press 2
EOF
grep -q '"1 in 3x3 pages %s%n €"' "$OUT/poster-text/dump.txt" ||
    fail "poster text: $(grep -o '"1 in [^"]*"' "$OUT/poster-text/dump.txt")"

exit $failed
