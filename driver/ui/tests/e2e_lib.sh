# Shared by libkelduin's spoolhost script tests: the programs, a machine root
# and run folder of their own, the checks, and one sheet run driven by a
# script file.
#     source "$(dirname "$0")/e2e_lib.sh" NAME [shots]
# after BUILD and DATA are set. With "shots" each sheet run keeps its script,
# dumps, shots and record in ./NAME-e2e/<run> for a look.
HOST=$BUILD/platform/spooler/nt/spoolhost
KELPPD=$BUILD/driver/description/kelppd
LIB=$BUILD/driver/ui/libkelduin.so
if [ "${2-}" = shots ]; then
    OUT=$PWD/$1-e2e
    rm -rf "$OUT" && mkdir -p "$OUT"
    export QUORVEL_UI_TIMEOUT=30
fi
T=$(mktemp -d "/tmp/kelduin-$1-XXXXXX")
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root XDG_RUNTIME_DIR=$T/run QT_QPA_PLATFORM=offscreen
unset QUORVEL_SPOOL_IDENTITY QUORVEL_UI_SCRIPT QUORVEL_ABSENT_MODULES
mkdir -p "$T/run" && chmod 700 "$T/run"
# The driver folder of the spooler's environment.
DIR=$QUORVEL_ROOT/c/windows/system/spool/drivers/w32x86/2

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
die() {
    echo "FAIL: $*"
    [ -s "$T/stderr" ] && tail -20 "$T/stderr"
    exit 1
}
host() { "$HOST" "$@" 2>>"$T/stderr"; }

# sheet NAME SUBCOMMAND...: one spoolhost run with the script on stdin. Its
# output is in $OUT/NAME/stdout.txt, its exit code in $rc. A script that
# defines before_sheet has it run first; sheet_ok also fails on an exit other than 0.
sheet() {
    local name=$1
    shift
    mkdir -p "$OUT/$name"
    cat >"$OUT/$name/steps.script"
    if declare -F before_sheet >/dev/null; then before_sheet; fi
    (cd "$OUT/$name" && QUORVEL_UI_SCRIPT=steps.script QUORVEL_UI_SHOTS="$OUT/$name" \
        QUORVEL_UI_RECORD="$OUT/$name/record.jsonl" "$HOST" "$@" >stdout.txt 2>stderr.txt)
    rc=$?
}
sheet_ok() {
    sheet "$@"
    [ "$rc" = 0 ] || fail "$1: exit $rc: $(tail -3 "$OUT/$1/stderr.txt")"
}
# said NAME LINE: the run's output holds the line (a grep pattern, whole).
said() { grep -qx "$2" "$OUT/$1/stdout.txt" || fail "$1: no line '$2' in: $(cat "$OUT/$1/stdout.txt")"; }
