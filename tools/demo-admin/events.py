#!/usr/bin/env python3
"""What psim saw during the demo's check: the verify and the one rename SET on 127.0.0.2,
the factory server's set-up SET and the legacy server's status request."""
import json
import sys

NODE_NAME = "1.3.6.1.4.1.1240.2.3.4.1.1.0"
NETWARE_SERVER_NAME = "1.3.6.1.4.1.1240.2.3.4.5.3.8.1.2."  # psNetwareServerName.n.j
NETWARE_RESTART = "1.3.6.1.4.1.1240.2.3.4.5.3.7.0"


def netware_checks(sets):
    """The queue editor's end: the service's file server FS1 and the NetWare restart."""
    bindings = [b for e in sets if e.get("error_status") == 0 for b in e.get("bindings", [])]
    return [
        ("a SET of psNetwareServerName = FS1 on 127.0.0.2",
         any(b.get("oid", "").startswith(NETWARE_SERVER_NAME) and b.get("value") == "FS1" for b in bindings)),
        ("a SET of psNetwareRestart.0 = 1 on 127.0.0.2",
         any(b.get("oid") == NETWARE_RESTART and str(b.get("value")) == "1" for b in bindings)),
    ]


def main(path):
    events = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            try:
                events.append(json.loads(line))
            except ValueError:
                print(f"demo check: {path}:{n}: not an event", file=sys.stderr)
                return 1
    sets = [e for e in events if e.get("pdu") == "set" and e.get("device") == "127.0.0.2"]
    renames = [e for e in sets if any(b.get("oid") == NODE_NAME for b in e.get("bindings", []))]
    checks = [
        ("the password verify on 127.0.0.2", any("verified" in e.get("actions", []) for e in sets)),
        ("one SET of psNodeName.0 on 127.0.0.2", len(renames) == 1),
        ("psNodeName.0 = DEMO_LAB",
         len(renames) == 1 and any(b.get("oid") == NODE_NAME and b.get("value") == "DEMO_LAB"
                                   for b in renames[0]["bindings"]) and renames[0].get("error_status") == 0),
        ("the set-up SET taken by the factory server",
         any(e.get("device") == "192.0.0.192" and "setup" in e.get("actions", []) for e in events)),
        ("the legacy server's status request",
         any(e.get("transport") == "ipx_status" and e.get("device") == "00000001:00007f000006" for e in events)),
    ]
    checks += netware_checks(sets)
    for what, ok in checks:
        if not ok:
            print(f"demo check: psim's events lack {what}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
