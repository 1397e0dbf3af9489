#!/usr/bin/env bash
# psim from outside, with net-snmp's own tools, on the two-device profile.
source "$(dirname "$0")/lib.sh"
PROFILE=${1:?profile}
start_psim "$PROFILE"
SNMP=(-v1 -c fernwork -m '' -r 0 -t 2)
NODE=.1.3.6.1.4.1.1240.2.3.4.1.1.0
VERIFY=.1.3.6.1.4.1.1240.2.3.4.1.6.0
TIMEOUT=.1.3.6.1.4.1.1240.2.3.4.5.2.7.0
ENETMODE=.1.3.6.1.4.1.2435.2.4.3.7.99.1.2.0

out=$(snmpget "${SNMP[@]}" -Ov 127.0.0.2 $NODE)
[[ "$out" == 'STRING: "QPS_000002"' ]] || fail "node name: $out"
pass "snmpget prints the node name"

# A SET before the source has verified is refused, the value stays.
out=$(snmpset "${SNMP[@]}" 127.0.0.2 $TIMEOUT i 30 2>&1 || true)
grep -q 'readOnly' <<<"$out" || fail "SET before verify: $out"
[[ $(snmpget "${SNMP[@]}" -Ov 127.0.0.2 $TIMEOUT) == "INTEGER: 0" ]] || fail "refused SET changed the value"
# A wrong password is badValue; the right one noError; then the SET goes through.
out=$(snmpset "${SNMP[@]}" 127.0.0.2 $VERIFY s wrong 2>&1 || true)
grep -q 'badValue' <<<"$out" || fail "wrong verify: $out"
snmpset "${SNMP[@]}" 127.0.0.2 $VERIFY s pomelo > "$WORK/verify.out" 2>&1 || fail "verify refused"
out=$(snmpset "${SNMP[@]}" -Ov 127.0.0.2 $TIMEOUT i 30 2>&1) || fail "SET after verify: $out"
[[ $(snmpget "${SNMP[@]}" -Ov 127.0.0.2 $TIMEOUT) == "INTEGER: 30" ]] || fail "accepted SET not stored"
# The other device has not been verified by anyone.
out=$(snmpset "${SNMP[@]}" 127.0.0.3 $TIMEOUT i 30 2>&1 || true)
grep -q 'readOnly' <<<"$out" || fail "verification leaked to another device: $out"
pass "psTCPIPTimeout refused before psPasswordVerify and accepted after"

# All or nothing: a good binding before a read-only one is not applied; the index names the second.
out=$(snmpset "${SNMP[@]}" 127.0.0.2 $TIMEOUT i 44 .1.3.6.1.4.1.1240.2.3.4.1.3.0 i 5 2>&1 || true)
grep -q 'readOnly' <<<"$out" && grep -q 'Failed object: iso.3.6.1.4.1.1240.2.3.4.1.3.0' <<<"$out" || fail "index: $out"
[[ $(snmpget "${SNMP[@]}" -Ov 127.0.0.2 $TIMEOUT) == "INTEGER: 30" ]] || fail "half a SET was applied"
# A type that does not fit is badValue.
out=$(snmpset "${SNMP[@]}" 127.0.0.2 $TIMEOUT s thirty 2>&1 || true)
grep -q 'badValue' <<<"$out" || fail "wrong type: $out"
pass "SET is all or nothing with the error index"

out=$(snmpget "${SNMP[@]}" 127.0.0.3 $ENETMODE 2>&1 || true)
grep -q 'noSuchName' <<<"$out" || fail "psEnetMode on MIB 1.1: $out"
out=$(snmpget "${SNMP[@]}" -Ov 127.0.0.2 $ENETMODE 2>&1) || fail "psEnetMode on MIB 1.3: $out"
out=$(snmpget "${SNMP[@]}" 127.0.0.2 .1.3.6.1.4.1.9999.1.0 2>&1 || true)
grep -q 'noSuchName' <<<"$out" || fail "unknown object: $out"
pass "psEnetMode is noSuchName on the MIB-1.1 device"

snmpwalk "${SNMP[@]}" -On 127.0.0.3 .1.3.6.1.4.1.1240 > "$WORK/walk" || fail "walk failed"
grep "^\\." "$WORK/walk" | cut -d" " -f1 | sed "s/^\\.//" > "$WORK/oids"
[[ $(wc -l < "$WORK/oids") -ge 90 ]] || fail "walk too short: $(wc -l < "$WORK/oids")"
sort -t. -k1,1n -k2,2n -k3,3n -k4,4n -k5,5n -k6,6n -k7,7n -k8,8n -k9,9n -k10,10n -k11,11n -k12,12n -k13,13n \
    -k14,14n -k15,15n -k16,16n -k17,17n "$WORK/oids" | cmp -s - "$WORK/oids" || fail "walk not in OID order"
grep -qx '1.3.6.1.4.1.1240.2.3.4.4.2.1.2.1' "$WORK/oids" || fail "walk lacks psServiceName.1"
grep -q '1.3.6.1.4.1.1240.2.3.4.5.8.4.0' "$WORK/oids" && fail "MIB 1.1 walk shows psNetBIOSIPSupported"
pass "snmpwalk lists $(wc -l < "$WORK/oids") objects in OID order"

# A restore with the right guard acts; a wrong guard is badValue.
SETDEFAULT=.1.3.6.1.4.1.1240.2.3.4.2.2.0
out=$(snmpset "${SNMP[@]}" 127.0.0.2 $SETDEFAULT i 1 2>&1 || true)
grep -q 'badValue' <<<"$out" || fail "wrong guard: $out"
snmpset "${SNMP[@]}" 127.0.0.2 $SETDEFAULT i 21316 > /dev/null 2>&1 || fail "right guard refused"
[[ $(snmpget "${SNMP[@]}" -Ov 127.0.0.2 $TIMEOUT) == "INTEGER: 0" ]] || fail "defaults not restored"
grep -q '"actions":\["set_default"\]' "$WORK/events.jsonl" || fail "set_default not logged"
pass "guarded psSetDefault acted on and logged, wrong guard badValue"

# Object values change at run time through the control channel.
control '{"device": "127.0.0.3", "objects": {"1.3.6.1.4.1.11.2.3.9.1.1.3.0": {"type": "string", "value": "PAPER OUT"}}}'
[[ $(snmpget "${SNMP[@]}" -Ov 127.0.0.3 .1.3.6.1.4.1.11.2.3.9.1.1.3.0) == 'STRING: "PAPER OUT"' ]] || fail "object not set"
control '{"device": "127.0.0.3", "objects": {"1.3.6.1.2.1.1.4.0": {"type": "integer", "value": "x"}}}' error:
pass "objects set from the control channel"

kill "$PSIM_PID"; wait "$PSIM_PID" || true; PSIM_PID=
grep -q pomelo "$WORK/events.jsonl" && fail "the password shows in the events"
grep -q '"value":"\*\*\*"' "$WORK/events.jsonl" || fail "verify not logged masked"
grep -q fernwork "$WORK/events.jsonl" && fail "the community shows in the events"
pass "events never hold the password"
