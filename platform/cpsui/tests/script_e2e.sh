#!/usr/bin/env bash
# The demo host driven by script files in child processes: a run as written
# (its output, its dump against the reviewed one, its record), a dialog the
# script does not expect and a step the sheet refuses (both exit 3 with the
# reason), and a read-only sheet that takes no change.
#     script_e2e.sh <cpsui_demo> <scripts folder> <golden folder>
set -uo pipefail
demo=$1 scripts=$2 golden=$3
out=$PWD/script-e2e  # the shots and records stay for a look
rm -rf "$out" && mkdir -p "$out"
fail=0
check() {  # check <what> <condition...>
    local what=$1; shift
    if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}
run() {  # run <name> <script> [demo options]: exit code in $rc
    local name=$1 script=$2; shift 2
    mkdir -p "$out/$name"
    (cd "$out/$name" && QUORVEL_UI_SCRIPT="$scripts/$script" QUORVEL_UI_RECORD="$out/$name/record.jsonl" \
        QUORVEL_UI_TIMEOUT=20 "$demo" "$@" > stdout.txt 2> stderr.txt)
    rc=$?
}

run changes changes.script
check "changes: exit 0 (got $rc)" test "$rc" -eq 0
check "changes: the result" grep -qx "call 1 result 1" "$out/changes/stdout.txt"
check "changes: orientation" grep -qx "changed 9 sel 1" "$out/changes/stdout.txt"
check "changes: scaling" grep -qx "changed 10 sel 150" "$out/changes/stdout.txt"
check "changes: copies collated" grep -qx "changed 11 sel 1 checked" "$out/changes/stdout.txt"
check "changes: media type by keyword" grep -qx "changed MediaType sel 2" "$out/changes/stdout.txt"
check "changes: the callback's dialog said OK" grep -qx "setting 1" "$out/changes/stdout.txt"
[ -z "${QUORVEL_UPDATE_GOLDENS:-}" ] || cp "$out/changes/sheet-after.txt" "$golden/script_after.txt"
check "changes: the dump as reviewed" diff -u "$golden/script_after.txt" "$out/changes/sheet-after.txt"
check "changes: the record has the library's steps" grep -q '"text":"ext"' "$out/changes/record.jsonl"
check "changes: a shot of the tree page" test -s "$out/changes/01-tree.png"

run unexpected unexpected.script
check "unexpected: exit 3 (got $rc)" test "$rc" -eq 3
check "unexpected: names the dialog" grep -q 'unexpected dialog 272 "Setting"' "$out/unexpected/stderr.txt"
check "unexpected: no result printed" test ! -s "$out/unexpected/stdout.txt"

run refused refused.script
check "refused: exit 3 (got $rc)" test "$rc" -eq 3
check "refused: says why" grep -q "item 38 cannot be changed" "$out/refused/stderr.txt"

run readonly changes.script --read-only
check "read-only: exit 3 (got $rc)" test "$rc" -eq 3
check "read-only: the first change is refused" grep -q "item 9 cannot be changed" "$out/readonly/stderr.txt"

if [ "$fail" -ne 0 ]; then
    for f in "$out"/*/stderr.txt; do echo "== $f"; cat "$f"; done
fi
exit $fail
