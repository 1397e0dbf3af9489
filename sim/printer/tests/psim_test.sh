#!/usr/bin/env bash
# The printers inside psim, from outside with net-snmp's tools: a walk of a whole
# printer, the password rule, and fault switches changed while psim runs.
source "$(dirname "$0")/../../tests/lib.sh"
printers=${1:?printers profile} oiddat=${2:?oid.dat}
python3 - "$printers" "$oiddat" > "$WORK/profile.json" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))
print(json.dumps({"printers": p["printers"], "oid_dat": sys.argv[2]}))
PY
start_psim "$WORK/profile.json"
SNMP=(-v1 -c fernwork -m '' -r 0 -t 1)
QL5=127.0.0.15 DESCR=1.3.6.1.2.1.25.3.2.1.3.1

# A walk from the top: every object once, in OID order, ending by itself.
snmpwalk "${SNMP[@]}" -On $QL5 .1 > "$WORK/out" || fail "snmpwalk failed: $(cat "$WORK/out")"
grep '^\.' "$WORK/out" > "$WORK/walk"
lines=$(wc -l < "$WORK/walk")
(( lines > 100 )) || fail "walk gave $lines lines"
cut -d' ' -f1 "$WORK/walk" | sed 's/^\.//' > "$WORK/names"
python3 - "$WORK/names" <<'PY' || fail "walk not in OID order"
import sys
names = [tuple(int(x) for x in l.split(".")) for l in open(sys.argv[1]) if l.strip()]
sys.exit(0 if all(a < b for a, b in zip(names, names[1:])) else 1)
PY
[[ $(sort -u "$WORK/names" | wc -l) == "$lines" ]] || fail "walk repeats a name"
grep -q "^.$DESCR = STRING: \"Quorvel QL-5380N\"" "$WORK/walk" || fail "walk lacks hrDeviceDescr.1"
grep -q '^.1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.84.0 ' "$WORK/walk" || fail "walk lacks setting item 84"
grep -q '^.1.3.6.1.4.1.1240.2.3.4.1.6.0 = ""' "$WORK/walk" || fail "the password object is not read back empty"
[[ $(grep -c '"pdu":"getnext"' "$WORK/events.jsonl") == $((lines + 1)) ]] || fail "getnext events do not match the walk"
pass "snmpwalk of a printer in psim"

# Each request's event says whether the community matched and carries the datagram.
snmpget -v1 -c other -m '' -r 0 -t 1 $QL5 $DESCR > /dev/null 2>&1 && fail "a wrong community was answered"
python3 - "$WORK/events.jsonl" <<'PY' || fail "events lack community_ok or the datagram"
import json, sys
ev = [json.loads(l) for l in open(sys.argv[1]) if '"pdu"' in l]
ok = [e for e in ev if e.get("community_ok") is True]
bad = [e for e in ev if e.get("community_ok") is False]
assert ok and len(bad) == 1, (len(ok), len(bad))
assert sum("hex" in e for e in ok) > len(ok) - 5
for e in ok:
    if "hex" not in e:
        # Only a datagram naming the password object goes by its length.
        assert "length" in e and all(b["oid"].startswith("1.3.6.1.4.1.1240.2.3.4.1.") for b in e["bindings"]), e
        continue
    raw = bytes.fromhex(e["hex"])
    assert raw[0] == 0x30 and b"fernwork" in raw
assert b"other" in bytes.fromhex(bad[0]["hex"])
PY
pass "events with community_ok and the datagram"

out=$(snmpset "${SNMP[@]}" $QL5 1.3.6.1.4.1.1240.2.3.4.1.6.0 s wrong 2>&1 || true)
grep -q badValue <<<"$out" || fail "wrong password: $out"
pass "a wrong password is badValue"

# Switches changed at run time, each checked and switched off again.
get() { snmpget "${SNMP[@]}" -Oqv $QL5 "$@" 2>&1; }
control "{\"device\": \"$QL5\", \"printer_faults\": {\"silent\": true}}"
get $DESCR > /dev/null && fail "a silent printer answered"
control "{\"device\": \"$QL5\", \"printer_faults\": {\"silent\": false, \"drop\": 1}}"
get $DESCR > /dev/null && fail "the dropped request was answered"
got=$(get $DESCR) || fail "no answer after the dropped one: $got"
control "{\"device\": \"$QL5\", \"printer_faults\": {\"error_object\": \"$DESCR\", \"error_status\": 5}}"
got=$(get $DESCR || true)
grep -q 'genErr' <<<"$got" || fail "error for a named object: $got"
get 1.3.6.1.2.1.1.5.0 > /dev/null || fail "another object failed too"
control "{\"device\": \"$QL5\", \"printer_faults\": {\"error_object\": \"\", \"error_status\": 0, \"delay_ms\": 300}}"
start=$(date +%s%N)
get $DESCR > /dev/null || fail "delayed answer lost"
(( ($(date +%s%N) - start) / 1000000 >= 250 )) || fail "the answer was not delayed"
control "{\"device\": \"$QL5\", \"printer_faults\": {\"delay_ms\": 0, \"garble\": \"overrun\"}}"
get $DESCR > /dev/null && fail "an overrunning answer was decoded"
control "{\"device\": \"$QL5\", \"printer_faults\": {\"garble\": \"\"}}"
get $DESCR > /dev/null || fail "no answer once the garble is off"
control "{\"device\": \"$QL5\", \"printer_faults\": {\"loud\": true}}" "error"
# Busy values (status 16 and 17) are objects a control line sets.
control "{\"device\": \"$QL5\", \"objects\": {\"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0\": {\"type\": \"integer\", \"value\": 1}}}"
[[ $(get 1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0) == 1 ]] || fail "busy value not set"
pass "printer faults switched while psim runs"

kill "$PSIM_PID"; wait "$PSIM_PID" || true; PSIM_PID=
grep -q 'wrong' "$WORK/events.jsonl" && fail "a password in the events"
grep -q '77726f6e67' "$WORK/events.jsonl" && fail "a password datagram dumped in the events"
grep -q '"length":' "$WORK/events.jsonl" || fail "the password datagram not logged by length"
pass "no password in the events"
