#!/usr/bin/env python3
"""An independent REGEDIT4 reader: prints every value as KEY<TAB>NAME<TAB>TYPE<TAB>DATA
(strings as text, dwords in decimal, other data as hex) and exits 1 on the first
line it does not understand."""
import re
import sys


def main(path):
    raw = open(path, 'rb').read().decode('latin-1')
    lines = raw.replace('\r\n', '\n').split('\n')
    if lines[0] != 'REGEDIT4':
        sys.exit('%s:1: no REGEDIT4 header' % path)
    key = None
    i = 1
    out = []
    while i < len(lines):
        line = lines[i]
        no = i + 1
        i += 1
        while line.endswith('\\') and '=hex' in line and i < len(lines):
            line = line[:-1] + lines[i].strip()
            i += 1
        if not line.strip():
            continue
        if line.startswith('['):
            if not line.endswith(']'):
                sys.exit('%s:%d: bad key line' % (path, no))
            key = line[1:-1]
            continue
        m = re.fullmatch(r'(@|"((?:[^"\\]|\\.)*)")=(.*)', line)
        if not m or key is None:
            sys.exit('%s:%d: bad value line' % (path, no))
        name = '' if m.group(1) == '@' else re.sub(r'\\(.)', r'\1', m.group(2))
        data = m.group(3)
        if data.startswith('"'):
            s = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', data)
            if not s:
                sys.exit('%s:%d: bad string' % (path, no))
            out.append((key, name, 'sz', re.sub(r'\\(.)', r'\1', s.group(1))))
        elif data.startswith('dword:'):
            if not re.fullmatch(r'dword:[0-9a-f]{8}', data):
                sys.exit('%s:%d: bad dword' % (path, no))
            out.append((key, name, 'dword', str(int(data[6:], 16))))
        else:
            h = re.fullmatch(r'hex(?:\(([0-9a-f]+)\))?:((?:[0-9a-f]{2})(?:,[0-9a-f]{2})*)?', data)
            if not h:
                sys.exit('%s:%d: bad hex' % (path, no))
            out.append((key, name, 'hex(%s)' % (h.group(1) or '3'), (h.group(2) or '').replace(',', '')))
    for v in out:
        print('\t'.join(v))


if __name__ == '__main__':
    main(sys.argv[1])
