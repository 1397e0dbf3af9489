#!/bin/bash
# The command words of the hosts: the usage names every command, an unknown
# word or a known one with the wrong number of words is refused with the
# host's usage exit (2), each said apart, and nothing else runs. A wrong
# number of words is said in one wording by all three: the command, how many
# it takes, how many it was given and its usage.
#     command_words_test.sh SPOOLHOST SPOOL95 NETCTL
set -u
SPOOLHOST=$1 SPOOL95=$2 NETCTL=$3
T=$(mktemp -d /tmp/command-words-XXXXXX)
trap 'rm -rf "$T"' EXIT
export QUORVEL_ROOT=$T/root XDG_RUNTIME_DIR=$T/run QT_QPA_PLATFORM=offscreen
mkdir -p "$T/run" && chmod 700 "$T/run"
unset QUORVEL_UI_SCRIPT QUORVEL_SPOOL_IDENTITY
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# run NAME PROGRAM [ARG...]: its output in $T/NAME.out and .err, its exit code in $rc.
run() {
    local name=$1
    shift
    "$@" >"$T/$name.out" 2>"$T/$name.err" </dev/null
    rc=$?
}
# expect NAME RC OUT: the run's exit code and its whole standard output.
expect() {
    [ "$rc" = "$2" ] && [ "$(cat "$T/$1.out")" = "$3" ] ||
        fail "$1: exit $rc, \"$(cat "$T/$1.out")\" (wanted exit $2, \"$3\")"
}
# usage_names NAME WORD...: the usage on standard error names each command word.
usage_names() {
    local name=$1 word
    shift
    for word in "$@"; do
        grep -qw -- "$word" "$T/$name.err" || fail "$name: the usage lacks $word: $(cat "$T/$name.err")"
    done
}

# spoolhost: a usage error names the subcommand and what is wrong.
run sh-usage "$SPOOLHOST"
[ "$rc" = 2 ] && grep -q '^usage: spoolhost \[--as user|admin\] SUBCOMMAND' "$T/sh-usage.err" ||
    fail "spoolhost's usage: exit $rc: $(cat "$T/sh-usage.err")"
usage_names sh-usage add-driver set-driver add-printer set-printer delete-printer setdata getdata forms add-form \
    delete-form processors add-processor caps convert docprops advdocprops devprops props print jobs resume \
    delete-job upgrade event cache-refresh dump shell
run sh-as "$SPOOLHOST" --as nobody dump
[ "$rc" = 2 ] && grep -q '^usage: spoolhost' "$T/sh-as.err" || fail "spoolhost --as nobody: exit $rc"
run sh-unknown "$SPOOLHOST" frobnicate
expect sh-unknown 2 "frobnicate: unknown subcommand frobnicate"
run sh-few "$SPOOLHOST" getdata P
expect sh-few 2 "getdata takes 2 words, not 1: getdata P NAME"
run sh-many "$SPOOLHOST" dump now
expect sh-many 2 "dump takes 0 words, not 1: dump"
grep -qx "spoolhost: dump takes 0 words, not 1: dump" "$T/sh-many.err" ||
    fail "spoolhost's refusal on standard error: $(cat "$T/sh-many.err")"
# Options are not counted: the positional words are.
run sh-counted "$SPOOLHOST" caps P --buffer
expect sh-counted 2 "caps takes 2 words, not 1: caps P CODE|all [--buffer] [--devmode F]"
run sh-option "$SPOOLHOST" caps P all --bogus
expect sh-option 2 "caps: unknown option --bogus"
run sh-value "$SPOOLHOST" convert P convert --count
expect sh-value 2 "convert: --count needs a value"
run sh-event "$SPOOLHOST" event P
expect sh-event 2 "event: event P N"
run sh-number "$SPOOLHOST" resume P x
expect sh-number 2 "resume: not a number: x"
# The shell goes on after a refused line.
printf 'frobnicate\ngetdata P\ndump\n' | "$SPOOLHOST" shell >"$T/sh-shell.out" 2>"$T/sh-shell.err"
rc=$?
[ "$rc" = 1 ] && [ "$(head -2 "$T/sh-shell.out")" = "frobnicate: unknown subcommand frobnicate
getdata takes 2 words, not 1: getdata P NAME" ] || fail "spoolhost shell: exit $rc: $(cat "$T/sh-shell.out")"

# spool95: an unknown or malformed command says so on standard output (and
# standard error): a known word with the wrong number of words says how many it takes.
run s95-usage "$SPOOL95"
[ "$rc" = 2 ] && grep -q '^usage: spool95 ' "$T/s95-usage.err" || fail "spool95's usage: exit $rc"
usage_names s95-usage monitors add-monitor delete-monitor ports drivers printers processors add-driver \
    delete-driver add-printer delete-printer add-port configure-port delete-port print delete-job status-log jobs \
    wait comm-state handles echo shell
run s95-unknown "$SPOOL95" frobnicate
expect s95-unknown 2 "unknown command: frobnicate"
run s95-few "$SPOOL95" delete-monitor
expect s95-few 2 "delete-monitor takes 1 word, not 0: delete-monitor NAME"
run s95-many "$SPOOL95" ports 1 2
expect s95-many 2 "ports takes 0 to 1 words, not 2: ports [1|2]"
run s95-printer "$SPOOL95" add-printer P
expect s95-printer 2 "add-printer takes 2 to 4 words, not 1: add-printer NAME PORT [DRIVER [ATTRIBUTES]]"
grep -qx "spool95: unknown command frobnicate" "$T/s95-unknown.err" &&
    grep -qx "spool95: add-printer takes 2 to 4 words, not 1: add-printer NAME PORT \[DRIVER \[ATTRIBUTES\]\]" \
        "$T/s95-printer.err" ||
    fail "spool95's refusals on standard error: $(cat "$T/s95-unknown.err" "$T/s95-printer.err")"
run s95-number "$SPOOL95" delete-job P x
expect s95-number 2 "bad arguments"
run s95-echo "$SPOOL95" echo a b
expect s95-echo 0 "a b"
printf 'frobnicate\necho one\nports 1 2\n\necho two\n' | "$SPOOL95" shell >"$T/s95-shell.out" 2>"$T/s95-shell.err"
rc=$?
# The shell goes on after a refused line, and its run fails.
expect s95-shell 1 "unknown command: frobnicate
one
ports takes 0 to 1 words, not 2: ports [1|2]
two"

# netctl: anything it does not know is answered with its usage.
run net-usage "$NETCTL"
[ "$rc" = 2 ] && grep -q '^usage: netctl ' "$T/net-usage.err" || fail "netctl's usage: exit $rc"
usage_names net-usage connect disconnect script share server-off server-on set state jobs log
for words in "frobnicate" "connect X:" "disconnect" "state now" "share WG SRV" "share WG SRV Q fax" "set K" "log x"; do
    run net-bad "$NETCTL" $words
    [ "$rc" = 2 ] && [ ! -s "$T/net-bad.out" ] && grep -q '^usage: netctl ' "$T/net-bad.err" ||
        fail "netctl $words: exit $rc: $(cat "$T/net-bad.out" "$T/net-bad.err")"
done
# Its refusal of a wrong number of words is the others' (before the usage).
for case in 'connect X:|connect takes 2 words, not 1: connect LOCAL \\server\share' \
    'script|script takes 1 or more words, not 0: script \\server\share CODE...' \
    'state now|state takes 0 words, not 1: state'; do
    run net-count "$NETCTL" ${case%%|*}
    [ "$rc" = 2 ] && [ "$(head -1 "$T/net-count.err")" = "netctl: ${case#*|}" ] ||
        fail "netctl ${case%%|*}: exit $rc: $(cat "$T/net-count.err")"
done
run net-share "$NETCTL" share WG SRV Q
expect net-share 0 'share \\SRV\Q'
run net-state "$NETCTL" state
[ "$rc" = 0 ] && grep -qx "      .share: type=print; comment=" "$T/net-state.out" || fail "netctl state: $(cat "$T/net-state.out")"

exit $failed
