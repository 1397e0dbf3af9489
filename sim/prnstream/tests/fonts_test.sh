#!/bin/bash
# The TrueType download against fontTools; Debian's python3 where there is one (fontTools is its package).
set -u
prndecode=$(realpath "$1")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
py=python3; [ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/fonts_check.py" "$prndecode" /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$work"
