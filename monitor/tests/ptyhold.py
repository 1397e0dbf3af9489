#!/usr/bin/env python3
# Holds a pseudo-terminal for a test: links LINK to its slave side and says "ready", then copies
# what arrives on the master into OUT. A line "stop N" on its input ends the copy once OUT holds
# N bytes (30 seconds on at most), and the slave's speed and read interval (tenths) go into
# OUT.termios.
import os
import select
import sys
import termios
import time

link, out = sys.argv[1:3]
master, slave = os.openpty()
os.symlink(os.ttyname(slave), link)
print("ready", flush=True)
want = None
copied = 0
with open(out, "wb") as f:
    while want is None or copied < want:
        if want is None:
            ready, _, _ = select.select([master, sys.stdin], [], [])
        else:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([master], [], [], left)
        if master in ready:
            data = os.read(master, 65536)
            f.write(data)
            f.flush()
            copied += len(data)
        if want is None and sys.stdin in ready:
            line = sys.stdin.readline().split()
            want = int(line[1]) if len(line) == 2 and line[0] == "stop" else copied
            deadline = time.monotonic() + 30
attrs = termios.tcgetattr(slave)
speeds = {getattr(termios, "B" + str(b)): b for b in (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}
with open(out + ".termios", "w") as f:
    f.write("speed %s vtime %d\n" % (speeds.get(attrs[5], "?"), attrs[6][termios.VTIME]))
