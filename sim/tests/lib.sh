# Shared by psim's script tests: a private folder, psim started on a profile, checks.
set -euo pipefail
PSIM=${PSIM:?PSIM names the psim program}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/psim-test.XXXXXX")
# net-snmp's tools keep their state here, not under /var/lib.
export SNMP_PERSISTENT_DIR=$WORK/snmp SNMPCONFPATH=$WORK/snmp
mkdir -p "$WORK/snmp"
PSIM_PID=
cleanup() {
    if [[ -n "$PSIM_PID" ]]; then kill "$PSIM_PID" 2>/dev/null || true; wait "$PSIM_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# start_psim PROFILE: runs psim with events in $WORK/events.jsonl and files in $WORK/store.
start_psim() {
    mkfifo "$WORK/control"
    "$PSIM" --profile "$1" --events "$WORK/events.jsonl" --store "$WORK/store" \
        < "$WORK/control" > "$WORK/psim.out" 2> "$WORK/psim.err" &
    PSIM_PID=$!
    exec 7> "$WORK/control"
    for _ in $(seq 100); do
        grep -qx ready "$WORK/psim.out" 2>/dev/null && return 0
        kill -0 "$PSIM_PID" 2>/dev/null || break
        sleep 0.05
    done
    cat "$WORK/psim.err" >&2
    fail "psim did not get ready"
}

# control JSON [ANSWER]: one line to psim's control channel; waits for its answer (ok, or
# one that begins with ANSWER).
control() {
    local before
    before=$(wc -l < "$WORK/psim.out")
    echo "$1" >&7
    for _ in $(seq 100); do
        [[ $(wc -l < "$WORK/psim.out") -gt $before ]] && break
        sleep 0.02
    done
    tail -n 1 "$WORK/psim.out" | grep -q "^${2:-ok}" || fail "control '$1' answered $(tail -n 1 "$WORK/psim.out")"
}
