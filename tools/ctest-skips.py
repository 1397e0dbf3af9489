#!/usr/bin/env python3
"""Names every test a ctest run skipped, with the reasons its output gives.

    tools/ctest-skips.py REPORT.xml...   (ctest --output-junit reports)

With CI set, a skipped test fails the run (exit 1) unless tools/allowed-skips.txt lists it
with its reason; the set-up installs every tool the tests use, so a fresh machine skips
nothing. Tests a tree leaves out on purpose (ctest's "disabled": cmake/outside-sanitizers.txt)
are not skips. Python's standard library alone.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ALLOWED = os.path.join(ROOT, "tools", "allowed-skips.txt")


def allowed():
    names = {}
    with open(ALLOWED, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, why = line.partition(" ")
            names[name] = why.strip()
    return names


def reasons(output):
    """The skip messages of a test's output: gtest's ("FILE:LINE: Skipped", the message, then
    "[  SKIPPED ] Suite.Case (N ms)") and a script's lines that start with "skip"."""
    found, message = [], None
    for line in output.splitlines():
        m = re.match(r"^\[  SKIPPED \] (\S+) \(", line)
        if m:
            why = " ".join(message or []).strip()
            found.append(f"{m.group(1)}: {why}" if why else m.group(1))
            message = None
        elif line.endswith(": Skipped"):
            message = []
        elif message is not None:
            if line.strip():
                message.append(line.strip())
        elif re.match(r"^skip", line, re.I):
            found.append(line.strip())
    return found


def main(paths):
    skipped = []
    for path in paths:
        try:
            root = ET.parse(path).getroot()
        except (OSError, ET.ParseError) as e:
            print(f"ctest-skips: no report {path}: {e}", file=sys.stderr)
            return 1
        for case in root.iter("testcase"):
            node = case.find("skipped")
            if case.get("status") != "notrun" or node is None:
                continue
            skipped.append((case.get("name"), reasons(case.findtext("system-out") or "")))
    if not skipped:
        return 0
    ok = allowed()
    ci = os.environ.get("CI", "") not in ("", "0", "false")
    bad = 0
    for name, why in skipped:
        listed = name in ok
        mark = "skipped (allowed: " + ok[name] + ")" if listed else "skipped"
        print(f"{mark}: {name}")
        for w in why or ["(no reason in its output)"]:
            print(f"    {w}")
        bad += not listed
    if ci and bad:
        print(f"ctest-skips: {bad} test(s) skipped that tools/allowed-skips.txt does not list; with CI set a "
              "skip fails the run", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
