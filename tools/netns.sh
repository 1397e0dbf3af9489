#!/usr/bin/env bash
# Runs a command inside a private network namespace that has only lo, so the
# programs' limited broadcasts and fixed device addresses never reach a real network.
#   tools/netns.sh COMMAND [ARG...]
set -euo pipefail

extra_addrs=(192.0.0.192 192.189.207.254)

if [[ "${1:-}" == "--inside" ]]; then
    shift
    fail() { echo "netns: $*" >&2; exit 97; }
    ip link set lo up || fail "cannot bring lo up"
    ip route add 255.255.255.255 dev lo src 127.0.0.1 || fail "cannot route the limited broadcast to lo"
    for a in "${extra_addrs[@]}"; do
        ip addr add "$a/32" dev lo || fail "cannot add $a to lo"
    done
    # Anything but lo would mean we are not in a fresh namespace.
    others=$(ip -o link show | awk -F': ' '{print $2}' | grep -v '^lo$' || true)
    [[ -z "$others" ]] || fail "namespace has other interfaces: $others"
    export QUORVEL_LOOPBACK_ONLY=1
    export QUORVEL_LOOPBACK_EXTRA
    QUORVEL_LOOPBACK_EXTRA=$(IFS=,; echo "${extra_addrs[*]}")
    export QUORVEL_NETNS=1
    exec "$@"
fi

[[ $# -ge 1 ]] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
self=$(readlink -f "${BASH_SOURCE[0]}")
if [[ $(id -u) -eq 0 ]]; then
    exec unshare -n -- bash "$self" --inside "$@"
fi
exec unshare -rn -- bash "$self" --inside "$@"
