#!/usr/bin/env bash
# psim's TFTP server from outside, with tftp-hpa's client.
source "$(dirname "$0")/lib.sh"
start_psim "${1:?profile}"
cd "$WORK"
head -c 102400 /dev/urandom > fw.bin
head -c 1024 /dev/urandom > small.bin
head -c 5000 /dev/urandom > fw2.bin

put() {  # put HOST FILE NAME: the client's own output, in octet mode, resending after 1 s
    printf 'binary\nrexmt 1\ntimeout 10\nput %s %s\nquit\n' "$2" "$3" | tftp "$1" 2>&1
}

out=$(put 127.0.0.2 fw.bin pomelo)
grep -q Error <<<"$out" && fail "push with the password: $out"
cmp -s fw.bin store/127.0.0.2.bin || fail "stored file differs"
out=$(put 127.0.0.3 small.bin lantern)
cmp -s small.bin store/127.0.0.3.bin || fail "1024-byte push differs: $out"
pass "pushes named by the password are stored whole"

out=$(put 127.0.0.2 small.bin wrongname)
grep -q 'Error code 2' <<<"$out" || fail "wrong name: $out"
cmp -s fw.bin store/127.0.0.2.bin || fail "a refused push touched the stored file"
pass "another name gets ERROR 2 and stores nothing"

control '{"device": "127.0.0.2", "tftp_faults": {"drop_ack": 3}}'
out=$(put 127.0.0.2 fw2.bin pomelo)
grep -q Error <<<"$out" && fail "push with a withheld ACK: $out"
cmp -s fw2.bin store/127.0.0.2.bin || fail "push with a withheld ACK differs"
grep -q '"block":3,"bytes":512,"ack":"withheld"' events.jsonl || fail "withheld ACK not logged"
pass "a withheld ACK of block 3 is made good by the client's resend"

kill "$PSIM_PID"; wait "$PSIM_PID" || true; PSIM_PID=
grep -q pomelo events.jsonl && fail "the TFTP name shows in the events"
grep -q '"op":"wrq","name":"\*\*\*"' events.jsonl || fail "WRQ not logged masked"
pass "TFTP names show as ***"
