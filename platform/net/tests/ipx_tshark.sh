#!/usr/bin/env bash
# tshark decodes the IPX datagrams our sockets sent as IPX, with the right
# addresses and nothing malformed.
set -euo pipefail
capture=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$capture" "$work/capture.pcap"
fields=$(tshark -r "$work/capture.pcap" -d udp.port==36879,ipx -T fields -E separator=' ' \
    -e ipx.dst.net -e ipx.dst.node -e ipx.dst.socket -e ipx.src.net -e ipx.src.node -e ipx.src.socket -e ipx.packet_type)
echo "$fields"
expected="0x00000001 00:00:7f:00:00:02 0x900f 0x00000001 00:00:7f:00:00:01 0x4008 0x04
0x00000001 ff:ff:ff:ff:ff:ff 0x900f 0x00000001 00:00:7f:00:00:01 0x4008 0x04"
if [[ "$fields" != "$expected" ]]; then
    echo "unexpected decode; wanted:"; echo "$expected"; exit 1
fi
if tshark -r "$work/capture.pcap" -d udp.port==36879,ipx -Y '_ws.malformed || _ws.expert.severity >= warning' | grep -q .; then
    echo "tshark reports malformed packets"; exit 1
fi
echo ok
