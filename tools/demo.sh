#!/usr/bin/env bash
# The administration program on the simulated print servers of sim/profiles/demo.json, in a
# private network namespace and a machine root of its own, so nothing of the user's is touched.
#   tools/demo.sh [--check] [--display] [--shots DIR] [--keep DIR]
#     --check      drive it by tools/demo-check.script (offscreen unless --display) and check
#                  psim's events: "demo check: ok" and exit 0, else the failed step
#     --display    show the check's windows on the desktop's display
#     --shots DIR  pictures of the main window after each list (with --check)
#     --keep DIR   work in DIR (made when missing) instead of a fresh temporary folder
#   tools/demo.sh --probe [--check] [--display]: only the display check (exit 2 when none will do)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVEL_DEMO_BUILD:-$root/build/dev}

check=0 display=0 shots="" keep="" probe=0 inside=0
while (($#)); do
    case "$1" in
        --check) check=1 ;;
        --display) display=1 ;;
        --shots) shots=${2:?--shots needs a folder}; shift ;;
        --keep) keep=${2:?--keep needs a folder}; shift ;;
        --probe) probe=1 ;;
        --inside) inside=1 ;;
        *) echo "usage: tools/demo.sh [--check] [--display] [--shots DIR] [--keep DIR]" >&2; exit 2 ;;
    esac
    shift
done

# The namespace shares the file system, not the network: a display is reachable only
# through a socket file (X11's /tmp/.X11-unix/XN, or Wayland's socket).
choose_display() {
    local d=${DISPLAY:-}
    if [[ "$d" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]] && [[ -S /tmp/.X11-unix/X${BASH_REMATCH[2]} ]]; then
        echo "xcb"
        return 0
    fi
    local w=${WAYLAND_DISPLAY:-}
    if [[ -n "$w" ]]; then
        [[ "$w" == /* ]] || w=${XDG_RUNTIME_DIR:-/nonexistent}/$w
        if [[ -S "$w" ]]; then
            echo "wayland:$w"
            return 0
        fi
    fi
    local found="no DISPLAY and no WAYLAND_DISPLAY"
    if [[ -n "$d" ]]; then
        found="DISPLAY=$d has no socket file under /tmp/.X11-unix (a TCP display, such as ssh -X gives, or"
        found+=" an abstract socket only, cannot reach the private network namespace)"
    elif [[ -n "${WAYLAND_DISPLAY:-}" ]]; then
        found="WAYLAND_DISPLAY=${WAYLAND_DISPLAY} names no socket"
    fi
    {
        echo "demo: no display the demo can reach: $found."
        echo "demo: run it at a desktop whose X server listens on /tmp/.X11-unix, or headless:"
        echo "demo:   ./run demo --check             (offscreen, driven by tools/demo-check.script)"
        echo "demo:   xvfb-run -a ./run demo --check --display --shots DIR"
    } >&2
    return 2
}

platform=offscreen
if ((inside == 0)); then
    if ((check == 0 || display == 1)); then
        chosen=$(choose_display) || exit 2
        case "$chosen" in
            xcb) platform=xcb ;;
            wayland:*) platform=wayland; export WAYLAND_DISPLAY=${chosen#wayland:} ;;
        esac
    fi
    ((probe == 0)) || exit 0

    for f in "$build/admin/app/marovin32" "$build/sim/psim"; do
        [[ -x "$f" ]] || { echo "demo: $f is not built (./run demo builds it)" >&2; exit 2; }
    done
    if [[ -n "$keep" ]]; then
        mkdir -p "$keep"
        work=$(cd "$keep" && pwd)
    else
        work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-demo.XXXXXX")
        trap 'rm -rf "$work"' EXIT
    fi
    # A machine root, a working folder under it, and the desktop's folders of this run.
    mroot=$work/root
    mkdir -p "$mroot/registry" "$mroot/c/Marovin32" "$work/xdg/run" "$work/xdg/config" "$work/xdg/cache"
    chmod 700 "$work/xdg/run"
    # The NetWare client's world of the demo (file servers, queues), when there is one.
    if [[ -f "$root/tools/demo-world.json" ]]; then
        mkdir -p "$mroot/netware"
        cp "$root/tools/demo-world.json" "$mroot/netware/world.json"
    fi
    console_dir=""
    if [[ -x "$build/console/app/tessik" ]]; then
        mkdir -p "$mroot/c/Quorvel/Tessik"
        ln -sf "$build/console/app/tessik" "$mroot/c/Quorvel/Tessik/Tessik.exe"
        console_dir='"PrinterConsoleDir"="C:\\\\Quorvel\\\\Tessik\\\\Tessik.exe"'
    fi
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Marovin32\\Settings]\r\n'
        printf '"Timeout"=dword:00000003\r\n"KSSHOW"=dword:00000001\r\n"KSCHECK"=dword:00000000\r\n'
        if [[ -n "$console_dir" ]]; then
            printf '\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Marovin32\\Tamberly]\r\n%s\r\n' "$console_dir"
        fi
    } > "$mroot/registry/hkcu.reg"
    [[ -z "$shots" ]] || { mkdir -p "$shots"; shots=$(cd "$shots" && pwd); }
    export QUORVEL_ROOT=$mroot XDG_RUNTIME_DIR=$work/xdg/run XDG_CONFIG_HOME=$work/xdg/config
    export XDG_CACHE_HOME=$work/xdg/cache QT_QPA_PLATFORM=$platform
    export QUORVEL_DEMO_WORK=$work QUORVEL_DEMO_SHOTS=$shots QUORVEL_DEMO_CHECK=$check
    status=0
    "$root/tools/netns.sh" bash "$root/tools/demo.sh" --inside || status=$?
    exit $status
fi

# ---- inside the namespace ----
work=$QUORVEL_DEMO_WORK
check=$QUORVEL_DEMO_CHECK
shots=$QUORVEL_DEMO_SHOTS
rm -f "$work/events.jsonl" "$work/psim.out" "$work/control"
# The firmware steps' file: 1536 bytes whose hardware mark at 512 is 127.0.0.3's type (16), in the
# working folder (pushed) and under the TFTP server psim plays at 127.0.0.9 (pulled); the profile
# gets that server in a copy of its own.
mkdir -p "$work/tftp" "$QUORVEL_ROOT/c/Marovin32"
python3 - "$QUORVEL_ROOT/c/Marovin32/demo.bin" "$work/tftp/demo.bin" "$root/sim/profiles/demo.json" \
    "$work/demo.json" <<'PY'
import json, os, sys
image = bytearray((i * 31 + i // 512) & 0xFF for i in range(1536))
image[512:640] = b"FW H=10".ljust(128, b"\0")
for path in sys.argv[1:3]:
    with open(path, "wb") as f:
        f.write(image)
with open(sys.argv[3], encoding="utf-8") as f:
    profile = json.load(f)
profile["tftp_servers"] = [{"ip": "127.0.0.9", "root": "tftp"}]
# The copy lives elsewhere: paths the profile names beside itself become whole ones.
if "oid_dat" in profile and not os.path.isabs(profile["oid_dat"]):
    profile["oid_dat"] = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(sys.argv[3])), profile["oid_dat"]))
with open(sys.argv[4], "w", encoding="utf-8") as f:
    json.dump(profile, f, indent=1)
PY
mkfifo "$work/control"
"$build/sim/psim" --profile "$work/demo.json" --events "$work/events.jsonl" --store "$work/store" \
    < "$work/control" > "$work/psim.out" 2> "$work/psim.err" &
psim_pid=$!
exec 7> "$work/control"
stop_psim() {
    exec 7>&-
    kill "$psim_pid" 2>/dev/null || true
    wait "$psim_pid" 2>/dev/null || true
}
trap stop_psim EXIT
for _ in $(seq 200); do
    grep -qx ready "$work/psim.out" 2>/dev/null && break
    kill -0 "$psim_pid" 2>/dev/null || { cat "$work/psim.err" >&2; echo "demo: psim did not start" >&2; exit 1; }
    sleep 0.05
done
grep -qx ready "$work/psim.out" || { echo "demo: psim did not get ready" >&2; exit 1; }

cd "$QUORVEL_ROOT/c/Marovin32"
if ((check == 0)); then
    "$build/admin/app/marovin32"
    exit $?
fi

# QUORVEL_DEMO_SCRIPT: another script on the same servers (a test's); psim's events are then not checked.
export QUORVEL_UI_SCRIPT=${QUORVEL_DEMO_SCRIPT:-$root/tools/demo-check.script} QUORVEL_UI_RECORD=$work/record.jsonl
export QUORVEL_UI_SHOTS=${shots:-$work/shots} QUORVEL_DEMO_SHOTS_WANTED=${shots:+1}
mkdir -p "$QUORVEL_UI_SHOTS"
status=0
"$build/admin/app/marovin32" || status=$?
stop_psim
trap - EXIT
if ((status != 0)); then
    echo "demo check: marovin32 ended with $status" >&2
    exit "$status"
fi
[[ -n "${QUORVEL_DEMO_SCRIPT:-}" ]] && exit 0
python3 "$root/tools/demo-events.py" "$work/events.jsonl" || exit 1
# Both firmware files psim stored, the pushed and the pulled, are the demo's.
for f in 127.0.0.3.bin 127.0.0.2.pull; do
    cmp -s "$work/store/$f" "$QUORVEL_ROOT/c/Marovin32/demo.bin" ||
        { echo "demo check: psim's $f is not demo.bin" >&2; exit 1; }
done
# Preferences' network search added the one new IPX network it was given.
grep -qx "000000ff 1 0" "$QUORVEL_ROOT/c/Marovin32/NwAddresses.txt" ||
    { echo "demo check: the new IPX network is not in NwAddresses.txt" >&2; exit 1; }
echo "demo check: ok"
