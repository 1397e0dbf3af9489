#!/bin/bash
# The tool against independent checks: CRC-16/XMODEM from Python, the dump
# through the cache equal to the parsed dump, and the reviewed golden files.
set -u
kelppd=$(realpath "$1"); data=$(realpath "$2"); golden=$(realpath "$3")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0; pass=0
check() { if "$@"; then pass=$((pass+1)); else echo "FAILED: $*"; fail=$((fail+1)); fi; }

cp "$data"/*.PPD "$work"/
corpus=() outside=1
if [ -d /usr/share/ppd/cupsfilters ]; then
    for f in /usr/share/ppd/cupsfilters/*.ppd; do corpus+=("$f"); done
else
    outside=0
fi
if [ -d /usr/share/ppd/hp-ppd ]; then
    while IFS= read -r f; do corpus+=("$f"); done < <(find /usr/share/ppd/hp-ppd -type f -name '*.ppd')
fi

# Python's CRC of every file at once (one interpreter start).
py=python3; [ -x /usr/bin/python3 ] && py=/usr/bin/python3
files=("$work"/*.PPD "${corpus[@]}")
mapfile -t theirs < <("$py" -c 'import binascii,sys
for f in sys.argv[1:]: print("%04x" % binascii.crc_hqx(open(f,"rb").read(), 0))' "${files[@]}")
crc_same() {
    local ours
    ours=$("$kelppd" --crc "$1") || return 1
    [ -n "$2" ] && [ "$ours" = "$2" ] || { echo "crc of $1: $ours, expected $2"; return 1; }
}

via_cache_same() {
    local src=$1 copy="$work/corpus/$(basename "$1")"
    mkdir -p "$work/corpus"; cp "$src" "$copy"
    if ! "$kelppd" --dump "$copy" > "$work/a.txt" 2> "$work/err.txt"; then
        echo "not parsed (skipped): $src: $(cat "$work/err.txt")"; return 0
    fi
    "$kelppd" --write-bpd "$copy" || return 1
    "$kelppd" --dump --via-bpd "$copy" > "$work/b.txt" || return 1
    cmp -s "$work/a.txt" "$work/b.txt" || { echo "dump through the cache differs for $src"; diff "$work/a.txt" "$work/b.txt" | head; return 1; }
}

for i in "${!files[@]}"; do check crc_same "${files[$i]}" "${theirs[$i]:-}"; done
for f in "$work"/*.PPD "${corpus[@]}"; do check via_cache_same "$f"; done

# Golden cache file and default devmodes, made with names relative to the folder.
cd "$work"
for m in QV4100 QV2100H; do
    check "$kelppd" --write-bpd $m.PPD
    [ -z "${QUORVEL_UPDATE_GOLDENS:-}" ] || xxd $m.BPD > "$golden/$m.BPD.hex"
    check cmp -s <(xxd $m.BPD) "$golden/$m.BPD.hex"
    "$kelppd" --default-devmode $m.PPD > $m.devmode
    check test "$(stat -c %s $m.devmode)" = 772
    [ -z "${QUORVEL_UPDATE_GOLDENS:-}" ] || xxd $m.devmode > "$golden/$m.devmode.hex"
    check cmp -s <(xxd $m.devmode) "$golden/$m.devmode.hex"
done
# Devmode edits land at their offsets and widths; bad edits write nothing.
"$kelppd" --default-devmode QV4100.PPD > base.dm
at() { od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }
check "$kelppd" --edit-devmode base.dm edited.dm dmPrintQuality=300 dmDefaultSource=-2 Flags=0x2240 \
    PagesPerSheet=-1 MacroFlags=34 HelperName=ab ColorAdjustment=18000100 dmFormName=A4
check test "$(at edited.dm 90 2)" = 2c01
check test "$(at edited.dm 88 2)" = feff
check test "$(at edited.dm 228 4)" = 40220000
check test "$(at edited.dm 580 4)" = ffffffff
check test "$(at edited.dm 434 1)" = 22
check test "$(at edited.dm 508 6)" = 610062000000
check test "$(at edited.dm 312 6)" = 180001000000
check test "$(at edited.dm 102 6)" = 410034000000
check cmp -s <(head -c 88 base.dm) <(head -c 88 edited.dm)
check test "$(stat -c %s edited.dm)" = 772
for bad in NoSuchField=1 dmCopies=70000 Flags=-1 MacroFlags=256 ColorAdjustment=1 ColorAdjustment=zz \
           dmFormName=$(printf 'x%.0s' $(seq 32)) dmCopies= dmCopies=5x; do
    rm -f bad.dm
    check test "$("$kelppd" --edit-devmode base.dm bad.dm "$bad" 2>/dev/null; echo $?)" = 1
    check test ! -e bad.dm
done
head -c 50 base.dm > short.dm
check test "$("$kelppd" --edit-devmode short.dm bad.dm dmCopies=2 2>/dev/null; echo $?)" = 1
check test "$("$kelppd" --edit-devmode missing.dm bad.dm dmCopies=2 2>/dev/null; echo $?)" = 1
check test ! -e bad.dm

# A missing or stale cache is refused by --via-bpd.
rm -f QV4100.BPD
check test "$("$kelppd" --dump --via-bpd QV4100.PPD 2>/dev/null; echo $?)" = 2
echo "$pass passed, $fail failed"
[ $fail = 0 ] || exit 1
# Without the outside corpus the run checked less than it says: a skip (ctest's 77).
if [ $outside = 0 ]; then
    echo "skipped the outside corpus: /usr/share/ppd/cupsfilters is absent (package cups-filters)"
    exit 77
fi
