#!/usr/bin/env bash
# psim's read-only TFTP server (the profile's tftp_servers), with tftp-hpa's client.
source "$(dirname "$0")/lib.sh"
mkdir -p "$WORK/root/fw" "$WORK/outside"
head -c 102400 /dev/urandom > "$WORK/root/fw/big.bin"
head -c 1024 /dev/urandom > "$WORK/root/small.bin"
echo secret > "$WORK/outside/secret"
ln -s ../outside/secret "$WORK/root/link"
cat > "$WORK/profile.json" <<'JSON'
{"devices": [{"ip": "127.0.0.2", "family": "ip"}], "tftp_servers": [{"ip": "127.0.0.9", "root": "root"}]}
JSON
start_psim "$WORK/profile.json"
cd "$WORK"

get() {  # get NAME: the client's own output, in octet mode
    rm -f got
    printf 'binary\nrexmt 1\ntimeout 5\nget %s got\nquit\n' "$1" | tftp 127.0.0.9 2>&1
}

out=$(get fw/big.bin)
cmp -s root/fw/big.bin got || fail "a 200-block read differs: $out"
out=$(get small.bin)
cmp -s root/small.bin got || fail "a read of whole blocks differs: $out"
tftp -m octet 127.0.0.9 -c get small.bin && cmp -s root/small.bin small.bin || fail "tftp -c get"
pass "files under the root are served whole"

for name in ../outside/secret /etc/passwd link missing.bin; do
    out=$(get "$name")
    grep -q 'Error code 1' <<<"$out" || fail "$name: $out"
    [[ -s got ]] && fail "$name: something was served"
done
pass "names outside the root, links out of it and missing files get ERROR 1"

out=$(printf 'binary\nput small.bin new.bin\nquit\n' | tftp 127.0.0.9 2>&1)
grep -q 'Error code 2' <<<"$out" || fail "write: $out"
[[ -e root/new.bin ]] && fail "a write created a file"
pass "writes are refused with ERROR 2"

grep -q '"op":"sent","bytes":102400' events.jsonl || fail "the read's end not logged"
