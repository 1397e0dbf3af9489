#!/usr/bin/env bash
# The Preferences host driven by a script in a child process, on a machine root
# of its own with the demo's NetWare world: the search finds the networks, the
# ticked one is saved checked, and the sheet's result is OK.
#     prefs_script.sh <admin_prefs_host> <scripts folder> <world file>
set -uo pipefail
host=$1 scripts=$2 world=$3
out=$PWD/prefs-script  # the root, shots and record stay for a look
rm -rf "$out" && mkdir -p "$out/root/netware" "$out/root/registry" "$out/root/c/Marovin32"
cp "$world" "$out/root/netware/world.json"
fail=0
check() {  # check <what> <condition...>
    local what=$1; shift
    if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}

(cd "$out/root/c/Marovin32" && QUORVEL_ROOT="$out/root" QUORVEL_UI_SCRIPT="$scripts/search.script" \
    QUORVEL_UI_RECORD="$out/record.jsonl" QUORVEL_UI_SHOTS="$out" QUORVEL_UI_TIMEOUT=20 \
    "$host" > "$out/stdout.txt" 2> "$out/stderr.txt")
rc=$?
lists=$out/root/c/Marovin32
check "exit 0 (got $rc)" test "$rc" -eq 0
check "the sheet ended with OK" grep -qx "result 1" "$out/stdout.txt"
check "both networks offered, unticked" grep -qx "000000ff" "$out/stdout.txt"
check "the ticked network saved checked" grep -qx "000000ff 1 0" "$lists/NwAddresses.txt"
check "the unticked one left out" bash -c "! grep -q 0000000a '$lists/NwAddresses.txt'"
check "the IP list saved with its default row" grep -qx "255.255.255.255 1 0" "$lists/IpAddresses.txt"
check "a shot of the page after the search" test -s "$out/01-ipx-after-search.png"

if [ "$fail" -ne 0 ]; then
    echo "== stdout"; cat "$out/stdout.txt"; echo "== stderr"; cat "$out/stderr.txt"
    [ -f "$lists/NwAddresses.txt" ] && { echo "== NwAddresses.txt"; cat "$lists/NwAddresses.txt"; }
fi
exit $fail
