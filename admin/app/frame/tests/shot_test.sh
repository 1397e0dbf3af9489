#!/usr/bin/env bash
# marovin32's first start in an empty working folder on the demo's servers: the main
# window's picture and dump once the search and the refresh are over.
#   shot_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/admin-shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
QUORVEL_DEMO_BUILD=$build QUORVEL_DEMO_SCRIPT=$src/admin/app/frame/tests/shot.script \
    "$src/tools/demo.sh" --check --keep "$work/demo" --shots "$work/shots" > "$work/out" 2>&1 ||
    { cat "$work/out" >&2; echo "FAIL: marovin32's run" >&2; exit 1; }
python3 - "$work/shots/01-main.json" "$work/shots/01-main.png" <<'PY'
import json, struct, sys
dump = json.load(open(sys.argv[1]))
def fail(why):
    print("FAIL:", why, file=sys.stderr)
    sys.exit(1)
widgets = {w.get("objectName"): w for w in dump["widgets"]}
panes = [widgets.get("114", {}).get("text"), widgets.get("115", {}).get("text")]
if panes != ["Devices: 3", "Unconfigured: 1"]:
    fail(f"panes {panes}")
lst = widgets.get("59649")
if not lst:
    fail("no device list")
rows = lst["rows"]
if len(rows[0]) != 7:
    fail(f"{len(rows[0])} columns")
icons = {r[1]: i for r, i in zip(rows, lst["icons"])}
if [icons.get(a) for a in ("127.0.0.2", "127.0.0.3", "127.0.0.4")] != [17, 17, 4]:
    fail(f"icons {icons}")
with open(sys.argv[2], "rb") as f:
    head = f.read(24)
w, h = struct.unpack(">II", head[16:24])
if (w, h) != (600, 450):
    fail(f"picture {w}x{h}")
print("ok: the main window after the first search and refresh")
PY
