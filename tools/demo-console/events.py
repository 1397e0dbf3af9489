#!/usr/bin/env python3
"""What psim saw during the console demo's check, and what the console listed: DESK_5380 took one
SET besides the password verify, Copies = 3, and listed it; the two targets of the send took the
current values, Copies = 3 among them; no other printer took a SET but the verify."""
import json
import sys

COPIES = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.1.0"
VERIFY = "1.3.6.1.4.1.1240.2.3.4.1.6.0"
CONSOLE = "127.0.0.33"
TARGETS = ("127.0.0.30", "127.0.0.31")


def lines(path):
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            try:
                yield json.loads(line)
            except ValueError:
                sys.exit(f"demo check: {path}:{n}: not JSON")


def main(events_path, record_path):
    sets = {}
    for e in lines(events_path):
        if e.get("pdu") == "set" and e.get("error_status") == 0:
            sets.setdefault(e.get("device"), []).append(e.get("bindings", []))
    failed = []
    own = [b for bindings in sets.get(CONSOLE, []) for b in bindings if b.get("oid") != VERIFY]
    if own != [{"oid": COPIES, "type": "integer", "value": 3}]:
        failed.append(f"{CONSOLE} took {own}, not the one SET of Copies = 3")
    for t in TARGETS:
        values = {b.get("oid"): b.get("value") for bindings in sets.get(t, []) for b in bindings}
        if values.get(COPIES) != 3:
            failed.append(f"the send gave {t} Copies = {values.get(COPIES)}, not 3")
    others = sorted(d for d, s in sets.items() if d not in (CONSOLE, *TARGETS)
                    and any(b.get("oid") != VERIFY for bindings in s for b in bindings))
    if others:
        failed.append(f"SETs reached {others}")
    # The list after the apply: the second listing of DESK_5380's settings.
    listed = [r for r in lines(record_path) if r.get("kind") == "rows" and r.get("text") == "59649"]
    if len(listed) < 2:
        failed.append(f"{len(listed)} listings of the settings, not 2 or more")
    else:
        copies = [row for row in listed[1].get("args", []) if row.startswith("Copies\t")]
        if copies != ["Copies\t3\t"]:
            failed.append(f"the list after the apply says {copies}")
    for f in failed:
        print("demo check:", f, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
