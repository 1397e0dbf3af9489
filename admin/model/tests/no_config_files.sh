#!/usr/bin/env bash
# The codec must not read net-snmp's configuration, MIB or persistent files.
set -euo pipefail
bin=$1
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
# The leak checker cannot run under ptrace; the codec test checks for leaks on its own.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -qq -e trace=openat,open,stat,newfstatat,access -o "$trace" "$bin" --gtest_filter='Codec*-*Tshark*:*Snmpd*' >/dev/null
if grep -i 'snmp' "$trace" | grep -v 'libnetsnmp\.so' | grep -v 'admin_model_snmp_codec' ; then
    echo "net-snmp touched files (above)" >&2
    exit 1
fi
echo "no net-snmp file opened"
