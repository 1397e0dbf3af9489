#!/usr/bin/env python3
# Holds a pseudo-terminal for a test: links LINK to its slave side, copies
# what arrives on the master into OUT until STOP exists and the line is quiet,
# then writes the slave's speed and read interval (tenths) into OUT.termios.
import os
import select
import sys
import termios
import time

link, out, stop = sys.argv[1:4]
master, slave = os.openpty()
os.symlink(os.ttyname(slave), link)
quiet_since = time.monotonic()
with open(out, "wb") as f:
    while True:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            f.write(os.read(master, 65536))
            f.flush()
            quiet_since = time.monotonic()
        elif os.path.exists(stop) and time.monotonic() - quiet_since > 0.3:
            break
attrs = termios.tcgetattr(slave)
speeds = {getattr(termios, "B" + str(b)): b for b in (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}
with open(out + ".termios", "w") as f:
    f.write("speed %s vtime %d\n" % (speeds.get(attrs[5], "?"), attrs[6][termios.VTIME]))
