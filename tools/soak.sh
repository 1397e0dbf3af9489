#!/usr/bin/env bash
# Runs the whole test suite several times on a loaded machine, to find tests that
# wait on time instead of an event, or that share something between runs.
#   tools/soak.sh [--with PRESET] [--tsan] [--locale LANG] [ROUNDS]
# Builds the dev tree (and PRESET's), then ROUNDS times (default 5) runs every ctest
# test with -j twice the cores while one busy process per core loads the machine.
# --with runs two whole suites side by side each round: the dev tree's and PRESET's
# (--with asan); one tree's suite twice at once would share its tests' folders.
# --tsan also runs, beside them, the thread checker's tests (label threads) on the tsan
# tree, which builds only what they need (threads_all).
# --locale runs the suites with LANG set to it (LC_ALL unset), e.g. de_DE.UTF-8 for a
# decimal comma or tr_TR.UTF-8 for the Turkish i (tools/setup.sh generates both).
# Prints each failing test with its round and output, and "N rounds, M failures"
# last; exits 1 when anything failed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

rounds=5 twice=0 second= tsan=0 lang=
while (($#)); do
    case $1 in
        --with) second=${2:?--with needs a preset}; twice=1; shift
            [[ $second != dev && $second != tsan ]] ||
                { echo "soak: --with needs a tree other than dev's (the tsan tree: --tsan)" >&2; exit 2; } ;;
        --tsan) tsan=1 ;;
        --locale) lang=${2:?--locale needs a locale name}; shift ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *[!0-9]*|'') echo "soak: unknown argument $1" >&2; exit 2 ;;
        *) rounds=$1 ;;
    esac
    shift
done

tools/setup.sh dev
[[ -z $second ]] || tools/setup.sh "$second"
((tsan == 0)) || tools/setup.sh tsan threads_all
if [[ -n $lang ]] && ! locale -a 2>/dev/null | grep -qix "${lang/UTF-8/utf8}"; then
    echo "soak: the locale $lang is not installed" >&2
    exit 2
fi

cores=$(nproc)
jobs=$((2 * cores))
work=$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")
hogs=()
stop_hogs() {
    ((${#hogs[@]})) && kill "${hogs[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap 'stop_hogs; rm -rf "$work"' EXIT
for ((i = 0; i < cores; i++)); do
    (while :; do :; done) &
    hogs+=($!)
done

# One suite: ctest of a preset, its JUnit report kept for the failures' output.
suite() {  # preset tag round [ctest argument...]
    local preset=$1 tag=$2 round=$3
    shift 3
    (if [[ -n $lang ]]; then unset LC_ALL; export LANG=$lang; fi
     ctest --preset "$preset" -j "$jobs" --output-junit "$work/$round-$tag.xml" "$@" > "$work/$round-$tag.log" 2>&1) ||
        true
}

# Prints each failed test of a report with its output; the count on the last line.
failures() {  # report round tag
    python3 - "$1" "$2" "$3" <<'PY'
import sys, xml.etree.ElementTree as ET
path, rnd, tag = sys.argv[1:4]
try:
    cases = ET.parse(path).getroot().iter("testcase")
except (OSError, ET.ParseError) as e:
    print(f"round {rnd} ({tag}): no report ({e})")
    print(1)
    sys.exit()
n = 0
for c in cases:
    if c.get("status") in ("fail", "failed") or c.find("failure") is not None:
        n += 1
        out = c.findtext("system-out") or ""
        print(f"=== round {rnd} ({tag}): {c.get('name')} failed ===")
        print("\n".join(out.splitlines()[-60:]))
print(n)
PY
}

total=0
for ((r = 1; r <= rounds; r++)); do
    tags=(a)
    others=()
    suite dev a "$r" &
    others+=($!)
    if ((twice)); then
        suite "$second" b "$r" &
        others+=($!)
        tags+=(b)
    fi
    if ((tsan)); then
        suite tsan t "$r" -L threads &
        others+=($!)
        tags+=(t)
    fi
    wait "${others[@]}"
    for t in "${tags[@]}"; do
        report=$(failures "$work/$r-$t.xml" "$r" "$t")
        count=$(tail -n 1 <<< "$report")
        [[ $report == *$'\n'* ]] && head -n -1 <<< "$report"
        total=$((total + count))
    done
    echo "soak: round $r of $rounds done, $total failures so far"
done
echo "$rounds rounds, $total failures"
((total == 0))
