#!/bin/bash
# The monitor loaded by the Windows 95 spooler stand-in, one spool95 shell per
# case, the network driven from outside with netctl.
# usage: spool_e2e.sh BINDIR CASE   (CASE: chunks | statuses | deleted | scan | com | compty)
set -u
source "$(dirname "$0")/../../platform/testing/wait.sh"
BIN=$1
CASE=$2
SPOOL=$BIN/platform/spooler/win95/spool95
NETCTL=$BIN/platform/net/wnet/netctl
REGSET=$BIN/monitor/tests/monitor_regset
LIB=$BIN/monitor/libgorsel95.so
T=$(mktemp -d /tmp/monitor-e2e-XXXXXX)
export QUORVEL_ROOT=$T/root
SHELL_PID=
PTY_PID=
cleanup() {
    exec 3>&- 2>/dev/null
    [ -n "$SHELL_PID" ] && kill "$SHELL_PID" 2>/dev/null
    [ -n "$PTY_PID" ] && kill "$PTY_PID" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- shell output"; cat "$T/out" 2>/dev/null; echo "--- net log"; "$NETCTL" log; exit 1; }

mkdir -p "$QUORVEL_ROOT/c/windows/system"
ln -s "$LIB" "$QUORVEL_ROOT/c/windows/system/Gorsel95.DLL"
"$NETCTL" share WORKGROUP SRV1 LASER print >/dev/null
"$REGSET" 'SOFTWARE\Quorvel\Nelvo NetBIOS\QNT1' ServAddr '\\SRV1\LASER' || fail regset
"$SPOOL" add-monitor "Quorvel NetBIOS Port" "Windows 95 x86" 'C:\WINDOWS\SYSTEM\Gorsel95.DLL' | grep -qx TRUE \
    || fail add-monitor
"$SPOOL" monitors | grep -qxF 'Quorvel NetBIOS Port | Windows 95 x86 | C:\WINDOWS\SYSTEM\Gorsel95.DLL' || fail monitors
"$SPOOL" add-printer P1 QNT1 | grep -qx TRUE || fail add-printer

mkfifo "$T/in"
"$SPOOL" shell <"$T/in" >"$T/out" 2>"$T/err" &
SHELL_PID=$!
exec 3>"$T/in"
n=0
send() { echo "$*" >&3; }
# Waits until the shell has run everything sent so far.
settle() {
    n=$((n + 1))
    echo "echo sync$n" >&3
    wait_line --while "$SHELL_PID" --for 60 "$T/out" "^sync$n\$" || fail "shell did not answer"
}
# Lists the ports until a scan has shown what is expected: the line (present), or no LPT3:
# (absent). A scan starts with the first enumeration a period after the last one; a busy
# machine may let a scan outlast the enumeration's wait, and the next enumeration shows it.
expect_ports() {
    local end=$((SECONDS + 30))
    while ((SECONDS < end)); do
        send ports 2; settle
        if [ "$1" = absent ]; then
            since_sync | grep -q '^LPT3:' || return 0
        else
            since_sync | grep -qxF "$2" && return 0
        fi
    done
    fail "ports: $*"
}
since_sync() {
    awk -v a="sync$((n - 1))" -v b="sync$n" 'BEGIN { on = (a == "sync0") } $0 == a { on = 1; next } $0 == b { on = 0 } on' "$T/out"
}
job_file() { "$NETCTL" jobs '\\SRV1\LASER' | sed -n "${1}p" | cut -d' ' -f1; }

head -c 4000 /dev/urandom >"$T/doc"
case $CASE in
chunks)
    send print P1 "$T/doc"; send wait P1; send jobs P1; settle
    since_sync | grep -qx "1 setjob 6" || fail "SetJob 6"
    cmp "$T/doc" "$(job_file 1)" || fail "job 1 differs"
    log=$("$NETCTL" log | grep -E '^(write|flush)' | tr '\n' ';')
    want='write \\SRV1\LASER 1344@0;flush \\SRV1\LASER;write \\SRV1\LASER 1344@1344;flush \\SRV1\LASER;write \\SRV1\LASER 1312@2688;flush \\SRV1\LASER;'
    [ "$log" = "$want" ] || fail "writes: $log"
    "$NETCTL" set short_write 2 >/dev/null
    send print P1 "$T/doc"; send wait P1; settle
    cmp "$T/doc" "$(job_file 2)" || fail "job 2 differs"
    "$NETCTL" log | grep -q '^write \\\\SRV1\\LASER 672@1344$' || fail "no short write"
    "$NETCTL" set short_write_all 1 >/dev/null
    send print P1 "$T/doc"; send wait P1; send jobs P1; settle
    since_sync | grep -qx "3 write-failed 1344 29" || fail "all-short job"
    ;;
statuses)
    "$NETCTL" script '\\SRV1\LASER' 53 53 67 28 >/dev/null
    send print P1 "$T/doc"; send wait P1; send status-log P1; send jobs P1; settle
    got=$(since_sync | grep -E '^[0-9]+ 0x' | cut -d' ' -f2 | tr '\n' ' ')
    [ "$got" = "0x801000 0x801000 0x1000 0x100010 0x0 " ] || fail "statuses: $got"
    # Every retry waits a second of the (scaled) clock.
    scale=${QUORVEL_TIME_SCALE:-1}
    since_sync | grep -E '^[0-9]+ 0x' | cut -d' ' -f1 | awk -v s="$scale" \
        'NR > 1 && $1 - prev < 1000 * s * 0.95 { bad = 1 } { prev = $1 } END { exit bad }' || fail "tries too close"
    cmp "$T/doc" "$(job_file 1)" || fail "job differs"
    ;;
deleted)
    "$NETCTL" server-off SRV1 >/dev/null
    # A document name longer than any fixed job record buffer: the deletion is still seen.
    long=$T
    for _ in $(seq 1 12); do long=$long/$(printf 'd%.0s' $(seq 1 200)); done
    mkdir -p "$long" && cp "$T/doc" "$long/doc"
    send print P1 "$long/doc"; settle
    wait_line "$QUORVEL_ROOT/net/.log" 'error 53' || fail "the server's absence was not met"
    # The deleted job ends within one pause of the wait (half a pause and a little more to spare).
    bound=$(awk -v s="${QUORVEL_TIME_SCALE:-1}" 'BEGIN { printf "%d", 1500 * s + 200 }')
    send delete-job P1 1; send wait P1 "$bound"; send wait P1; send status-log P1; send jobs P1; send handles; settle
    [ "$(since_sync | grep -E '^(idle|busy)$' | head -1)" = idle ] || fail "job not ended within one pause"
    since_sync | grep -E '^[0-9]+ 0x' | tail -1 | grep -q ' 0x0$' || fail "status not cleared"
    since_sync | grep -qx "1 start-failed 1223" || fail "job did not end"
    since_sync | grep -qx "printer handles 0" || fail "printer handle left open"
    ;;
scan)
    send ports 2; settle
    "$NETCTL" connect LPT3 '\\SRV1\LASER' >/dev/null
    expect_ports present 'LPT3: | Local Port | \\SRV1\LASER | 5'
    "$NETCTL" disconnect LPT3 >/dev/null
    expect_ports absent
    "$NETCTL" connect LPT3 '\\SRV1\LASER' >/dev/null
    expect_ports present 'LPT3: | Local Port | \\SRV1\LASER | 5'
    send add-printer P3 LPT3:; send print P3 "$T/doc"; send wait P3; settle
    cmp "$T/doc" "$(job_file 1)" || fail "LPT3 job differs"
    "$NETCTL" disconnect LPT3 >/dev/null
    expect_ports present 'LPT3: | Local Port |  | 3'
    ;;
com | compty)
    # COM1 connected to a share is offered by the scan; held by P2's port from
    # its first job on, it stays a plain COM port when the connection ends.
    # Its device is a plain file, or (compty) a pseudo-terminal.
    "$REGSET" -p ports COM1: '19200,e,7,1' || fail "win.ini"
    mkdir -p "$QUORVEL_ROOT/dev"
    if [ "$CASE" = compty ]; then
        coproc HOLDER { python3 "$(dirname "$0")/ptyhold.py" "$QUORVEL_ROOT/dev/com1" "$T/line"; }
        PTY_PID=$HOLDER_PID
        exec 4>&"${HOLDER[1]}"
        read -r -t 30 -u "${HOLDER[0]}" said && [ "$said" = ready ] || fail "no pty"
    fi
    "$NETCTL" connect COM1 '\\SRV1\LASER' >/dev/null
    send ports 2; settle
    send add-printer P2 COM1:; send print P2 "$T/doc"; send wait P2; settle
    cmp "$T/doc" "$(job_file 1)" || fail "job through the connection differs"
    "$NETCTL" disconnect COM1 >/dev/null
    expect_ports present 'COM1: | Local Port |  | 1'
    head -c 5000 /dev/urandom >"$T/doc2"
    send print P2 "$T/doc2"; send wait P2; send jobs P2; send comm-state COM1; settle
    since_sync | grep -qx '2 done 5000' || fail "COM job"
    since_sync | grep -qx 'COM1 19200,e,7,1 read-interval 200 read-total 5000 write-total 3000' || fail "COM1 settings"
    if [ "$CASE" = compty ]; then
        echo "stop $(stat -c %s "$T/doc2")" >&4
        wait "$PTY_PID" || fail "pty holder"
        cmp "$T/doc2" "$T/line" || fail "bytes on the line differ"
        [ "$(cat "$T/line.termios")" = 'speed 19200 vtime 2' ] || fail "line settings: $(cat "$T/line.termios")"
    else
        cmp "$T/doc2" "$QUORVEL_ROOT/dev/com1" || fail "bytes on COM1 differ"
    fi
    ;;
*)
    fail "unknown case $CASE"
    ;;
esac
echo "PASS $CASE"
