# Shared by psim's script tests: a private folder, psim started on a profile, checks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../platform/testing/wait.sh"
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
    : > "$WORK/psim.out"
    "$PSIM" --profile "$1" --events "$WORK/events.jsonl" --store "$WORK/store" \
        < "$WORK/control" > "$WORK/psim.out" 2> "$WORK/psim.err" &
    PSIM_PID=$!
    exec 7> "$WORK/control"
    wait_line --while "$PSIM_PID" "$WORK/psim.out" '^ready$' && return 0
    cat "$WORK/psim.err" >&2
    fail "psim did not get ready"
}

# control JSON [ANSWER]: one line to psim's control channel; waits for its answer (ok, or
# one that begins with ANSWER).
control() {
    local before
    before=$(wc -l < "$WORK/psim.out")
    echo "$1" >&7
    wait_line --while "$PSIM_PID" --from $((before + 1)) "$WORK/psim.out" '.' || fail "control '$1' had no answer"
    [[ $WAITED == "${2:-ok}"* ]] || fail "control '$1' answered $WAITED"
}
