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
for bad in '"1.3.x"' '"1..3"' '"99999999999"' '7'; do
    control "{\"device\": \"127.0.0.15\", \"printer_faults\": {\"refuse_set_oid\": $bad}}" error
done
snmpget "${SNMP[@]}" 127.0.0.15 1.3.6.1.2.1.25.3.2.1.3.1 > /dev/null || fail "psim gone after a bad object name"
pass "printer switches from the control channel; bad object names refused"

control '{"device": "127.0.0.15", "objects": {"1.3.6.1.2.1.1.6.0": {"type": "string", "value": "Room 7"}}}'
got=$(snmpget "${SNMP[@]}" -Oqv 127.0.0.15 1.3.6.1.2.1.1.6.0)
[[ $got == '"Room 7"' || $got == 'Room 7' ]] || fail "printer object not set: $got"
pass "printer objects set from the control channel"

kill "$PSIM_PID"; wait "$PSIM_PID" || true; PSIM_PID=
grep -q 'wrong\|"abc"' "$WORK/events.jsonl" && fail "a printer password in the events"
grep -q '"printer":"QL5"' "$WORK/events.jsonl" || fail "printer requests not logged"
pass "printer events hold no password"

# A printer behind a print server: one address, the requests split by the objects they name.
rm -f "$WORK/control" "$WORK/events.jsonl"
python3 - "$printers" "$oiddat" > "$WORK/linked.json" <<'PY'
import json, sys
printers = json.load(open(sys.argv[1]))["printers"]
behind = dict(next(p for p in printers if p["name"] == "QL5-1"), ip="127.0.0.99", password="")
print(json.dumps({
    "devices": [{"ip": "127.0.0.30", "name": "QPS_FRONT", "password": "pw", "description": "Front print server",
                 "mac": "00:80:77:00:00:30", "printer": "QL5-1"}],
    "printers": [behind], "oid_dat": sys.argv[2]}))
PY
start_psim "$WORK/linked.json"
got=$(snmpget "${SNMP[@]}" -Oqv 127.0.0.30 1.3.6.1.2.1.25.3.2.1.3.1)
[[ $got == '"Quorvel QL-5380N"' || $got == 'Quorvel QL-5380N' ]] || fail "the printer's object from the server's address: $got"
got=$(snmpget "${SNMP[@]}" -Oqv 127.0.0.30 1.3.6.1.4.1.1240.2.3.4.1.1.0)
[[ $got == '"QPS_FRONT"' ]] || fail "the print server's object: $got"
got=$(snmpget "${SNMP[@]}" -Oqv 127.0.0.30 1.3.6.1.2.1.25.3.2.1.3.1 1.3.6.1.4.1.1240.2.3.4.1.1.0 | head -n 1)
[[ $got == '"Front print server"' || $got == 'Front print server' ]] || fail "a mixed request is the server's: $got"
got=$(snmpgetnext "${SNMP[@]}" -Oqn 127.0.0.30 1.3.6.1.2.1.43.16.5.1.2.1)
[[ $got == .1.3.6.1.2.1.43.16.5.1.2.1.1* ]] || fail "a walk of the printer's subtree: $got"
snmpget "${SNMP[@]}" 127.0.0.99 1.3.6.1.2.1.25.3.2.1.3.1 > /dev/null 2>&1 && fail "the printer kept its own address"
pass "a printer behind its print server answers the requests that name only its objects"

out=$(snmpset "${SNMP[@]}" 127.0.0.30 1.3.6.1.4.1.1240.2.3.4.1.6.0 s wrong 1.3.6.1.2.1.1.6.0 s Hall 2>&1 || true)
grep -q badValue <<<"$out" || fail "the printer took a wrong password: $out"
snmpset "${SNMP[@]}" 127.0.0.30 1.3.6.1.4.1.1240.2.3.4.1.6.0 s pw 1.3.6.1.2.1.1.6.0 s Hall > /dev/null ||
    fail "the printer refused its server's password"
got=$(snmpget "${SNMP[@]}" -Oqv 127.0.0.30 1.3.6.1.2.1.1.6.0)
[[ $got == '"Hall"' || $got == 'Hall' ]] || fail "the printer's location: $got"
snmpset "${SNMP[@]}" 127.0.0.30 1.3.6.1.4.1.1240.2.3.4.1.6.0 s pw > /dev/null || fail "the server's password check"
pass "the printer takes its print server's password; a password check alone is the server's"

kill "$PSIM_PID"; wait "$PSIM_PID" || true; PSIM_PID=
ev=$WORK/events.jsonl
[[ $(grep -c '"to":"printer"' "$ev") -eq 5 ]] || fail "printer requests: $(grep -c '"to":"printer"' "$ev")"
[[ $(grep -c '"to":"print_server"' "$ev") -eq 3 ]] || fail "print-server requests: $(grep -c '"to":"print_server"' "$ev")"
grep '"to":"print_server"' "$ev" | grep -q '"actions":\["verified"\]' || fail "the lone check did not verify at the server"
grep -q '"wrong"\|"pw"' "$ev" && fail "a password in the events"
pass "events say whether the printer or the print server took a request"

python3 - "$WORK/linked.json" > "$WORK/unlinked.json" <<'PY'
import json, sys
p = json.load(open(sys.argv[1])); p["devices"][0]["printer"] = "QL9"
print(json.dumps(p))
PY
"$PSIM" --profile "$WORK/unlinked.json" > /dev/null 2> "$WORK/unlinked.err" < /dev/null && fail "an unknown printer was taken"
grep -q 'no printer "QL9"' "$WORK/unlinked.err" || fail "unknown printer: $(cat "$WORK/unlinked.err")"
pass "a device naming an unknown printer is refused"

python3 - "$WORK/linked.json" > "$WORK/badfault.json" <<'PY'
import json, sys
p = json.load(open(sys.argv[1])); p["printers"][0].setdefault("faults", {})["refuse_set_oid"] = "hrDeviceStatus"
print(json.dumps(p))
PY
"$PSIM" --profile "$WORK/badfault.json" > /dev/null 2> "$WORK/badfault.err" < /dev/null && fail "a bad fault name was taken"
grep -q 'refuse_set_oid "hrDeviceStatus" is not a dotted number' "$WORK/badfault.err" ||
    fail "bad fault name: $(cat "$WORK/badfault.err")"
pass "a printer fault naming no dotted number is refused at start"
