# The address book, ombrel, in the folder C:\Book under the machine root, with a vCard file to
# import (sourced by tools/demo.sh). The check starts it as the e-mail port's settings window
# does (/p), beside a stand-in of that window which takes the hand-back, then compares the book's
# files with tools/demo-book/personal.inf and group.inf and the handed-back addresses.
demo_programs=(addressbook/ombrel addressbook/tests/addressbook_fakeport)

demo_prepare() {
    mkdir -p "$mroot/c/Book"
    cp "$root/tools/demo-book/people.vcf" "$mroot/c/Book/people.vcf"
}

demo_run() {
    cd "$QUORVEL_ROOT/c/Book"
    if ((check == 0)); then
        "$build/addressbook/ombrel"
        return
    fi
    # The port's window: it says "ready" once it can be found, and ends after one hand-back or
    # a line "quit" on its input (which stays open till then).
    rm -f "$work/port.ready" "$work/port.in"
    mkfifo "$work/port.ready" "$work/port.in"
    exec 9<> "$work/port.in"
    "$build/addressbook/tests/addressbook_fakeport" PortSettingsClass 1 <&9 > "$work/port.ready" \
        2> "$work/port.err" &
    local port_pid=$! line=""
    exec 8< "$work/port.ready"
    IFS= read -r line <&8 || true
    [[ "$line" == ready ]] || { cat "$work/port.err" >&2; fail "the port's window did not start"; }
    cat <&8 > "$work/port.out" &
    exec 8<&-
    script=${QUORVEL_DEMO_SCRIPT:-$root/tools/demo-book/check.script}
    local status=0
    run_scripted "$build/addressbook/ombrel" /p || status=$?
    if ((status != 0)) || [[ -n "${QUORVEL_DEMO_SCRIPT:-}" ]]; then
        echo quit >&9
        wait
        exit "$status"
    fi
    local port_status=0
    wait "$port_pid" || port_status=$?
    wait
    ((port_status == 0)) || fail "the port's window got no hand-back (exit $port_status)"
    local ok=1
    for f in personal.inf group.inf; do
        cmp "$root/tools/demo-book/$f" "$QUORVEL_ROOT/c/Book/$f" >&2 || { echo "demo check: $f differs" >&2; ok=0; }
    done
    ((ok)) || exit 1
    python3 - "$work/port.out" <<'PY' || exit 1
import sys
# "got ATOM NAME LENGTH HEX...": the one file handed back, its text and NUL.
words = open(sys.argv[1]).read().split()
want = b"eva@lind.example,anna@example.com,carl@example.org,\0"
got = bytes(int(h, 16) for h in words[4:]) if len(words) > 4 and words[0] == "got" else b""
if words[2:4] != ["c:\\TempFile", str(len(want) - 1)] or got != want:
    sys.exit(f"demo check: the port's window got {' '.join(words[:4])} {got!r}, not {want!r}")
print("The port's window got:", got[:-1].decode())
PY
    echo "demo check: ok"
}
