#!/usr/bin/env bash
# Printers and print servers in one psim: the printer personality answers the printers.
source "$(dirname "$0")/lib.sh"
servers=${1:?servers profile} printers=${2:?printers profile} oiddat=${3:?oid.dat}
python3 - "$servers" "$printers" "$oiddat" > "$WORK/profile.json" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))
p["printers"] = json.load(open(sys.argv[2]))["printers"]
p["oid_dat"] = sys.argv[3]
print(json.dumps(p))
PY
start_psim "$WORK/profile.json"
SNMP=(-v1 -c fernwork -m '' -r 0 -t 2)
got=$(snmpget "${SNMP[@]}" -Oqv 127.0.0.15 1.3.6.1.2.1.25.3.2.1.3.1)
[[ $got == '"Quorvel QL-5380N"' || $got == 'Quorvel QL-5380N' ]] || fail "printer hrDeviceDescr.1: $got"
got=$(snmpget "${SNMP[@]}" -Oqv 127.0.0.2 1.3.6.1.4.1.1240.2.3.4.1.1.0)
[[ $got == '"QPS_000002"' ]] || fail "print server beside the printers: $got"
pass "printers and print servers answer side by side"

out=$(snmpset "${SNMP[@]}" 127.0.0.15 1.3.6.1.4.1.1240.2.3.4.1.6.0 s wrong 2>&1 || true)
grep -q badValue <<<"$out" || fail "printer wrong password: $out"
snmpset "${SNMP[@]}" 127.0.0.15 1.3.6.1.4.1.1240.2.3.4.1.6.0 s abc > /dev/null || fail "printer password refused"
pass "the printer's password rules are the personality's"

control '{"device": "127.0.0.15", "printer_faults": {"silent": true}}'
snmpget "${SNMP[@]}" 127.0.0.15 1.3.6.1.2.1.25.3.2.1.3.1 > /dev/null 2>&1 && fail "silent printer answered"
control '{"device": "127.0.0.15", "printer_faults": {"silent": false}}'
snmpget "${SNMP[@]}" 127.0.0.15 1.3.6.1.2.1.25.3.2.1.3.1 > /dev/null || fail "printer did not come back"
pass "printer switches from the control channel"

control '{"device": "127.0.0.15", "objects": {"1.3.6.1.2.1.1.6.0": {"type": "string", "value": "Room 7"}}}'
got=$(snmpget "${SNMP[@]}" -Oqv 127.0.0.15 1.3.6.1.2.1.1.6.0)
[[ $got == '"Room 7"' || $got == 'Room 7' ]] || fail "printer object not set: $got"
pass "printer objects set from the control channel"

kill "$PSIM_PID"; wait "$PSIM_PID" || true; PSIM_PID=
grep -q 'wrong\|"abc"' "$WORK/events.jsonl" && fail "a printer password in the events"
grep -q '"printer":"QL5"' "$WORK/events.jsonl" || fail "printer requests not logged"
pass "printer events hold no password"
