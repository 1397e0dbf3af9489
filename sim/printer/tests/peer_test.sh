#!/usr/bin/env bash
# net-snmp's tools against the printer personality, inside the test namespace.
set -euo pipefail
responder=$1 profiles=$2 oiddat=$3
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
"$responder" --profiles "$profiles" --oid-dat "$oiddat" --log "$work/log" --ready "$work/ready" &
pid=$!
for _ in $(seq 100); do [[ -f $work/ready ]] && break; sleep 0.05; done
[[ -f $work/ready ]] || { echo "responder did not start"; exit 1; }
got=$(snmpget -v1 -c fernwork -Oqv -r0 -t2 127.0.0.15 1.3.6.1.2.1.25.3.2.1.3.1)
[[ $got == '"Quorvel QL-5380N"' || $got == 'Quorvel QL-5380N' ]] || { echo "hrDeviceDescr.1: $got"; exit 1; }
if out=$(snmpset -v1 -c fernwork -r0 -t2 127.0.0.15 1.3.6.1.4.1.1240.2.3.4.1.6.0 s wrong 2>&1); then
    echo "a wrong password was accepted: $out"; exit 1
fi
grep -q 'badValue' <<<"$out" || { echo "expected badValue: $out"; exit 1; }
snmpset -v1 -c fernwork -r0 -t2 127.0.0.15 1.3.6.1.4.1.1240.2.3.4.1.6.0 s abc >/dev/null
# The password never reaches the log.
if grep -q 'wrong\|"abc"\|616263' "$work/log"; then echo "password in the log"; exit 1; fi
grep -q '"length":5' "$work/log"
echo "peer checks passed"
