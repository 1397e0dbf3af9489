#!/usr/bin/env bash
# One of the suite's programs at work, in a private network namespace and a machine root of its
# own, so nothing of the user's is touched. The demos: admin (the default), console, book,
# install, print; tools/demo-NAME.sh holds what each one does.
#   tools/demo.sh [NAME] [--check] [--display] [--shots DIR] [--keep DIR]
#     --check      drive it by its script (offscreen unless --display) and check what it did:
#                  "demo check: ok" and exit 0, else the failed step
#     --display    show the check's windows on the desktop's display
#     --shots DIR  the pictures the check's script takes (with --check)
#     --keep DIR   work in DIR (made when missing) instead of a fresh temporary folder
#   tools/demo.sh [NAME] --probe [--check] [--display]: only the display check (exit 2 when none will do)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVEL_DEMO_BUILD:-$root/build/dev}
demos=(admin console book install print)

usage() {
    echo "usage: tools/demo.sh [${demos[*]// /|}] [--check] [--display] [--shots DIR] [--keep DIR]" >&2
    exit 2
}
name=admin check=0 display=0 shots="" keep="" probe=0 inside=0
if (($#)) && [[ "$1" != -* ]]; then
    name=$1
    shift
fi
[[ " ${demos[*]} " == *" $name "* ]] || usage
while (($#)); do
    case "$1" in
        --check) check=1 ;;
        --display) display=1 ;;
        --shots) shots=${2:?--shots needs a folder}; shift ;;
        --keep) keep=${2:?--keep needs a folder}; shift ;;
        --probe) probe=1 ;;
        --inside) inside=1 ;;
        *) usage ;;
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
    local arg=""
    [[ "$name" == admin ]] || arg=" $name"
    {
        echo "demo: no display the demo can reach: $found."
        echo "demo: run it at a desktop whose X server listens on /tmp/.X11-unix, or headless:"
        echo "demo:   ./run demo$arg --check             (offscreen, driven by its script)"
        echo "demo:   xvfb-run -a ./run demo$arg --check --display --shots DIR"
    } >&2
    return 2
}

# ---- helpers for the demos, inside the namespace ----

# psim on PROFILE with its events in $work/events.jsonl and its store in $work/store; waits for
# its "ready" line.
start_psim() {
    rm -f "$work/events.jsonl" "$work/psim.out" "$work/control" "$work/psim.ready"
    mkfifo "$work/control" "$work/psim.ready"
    "$build/sim/psim" --profile "$1" --events "$work/events.jsonl" --store "$work/store" \
        < "$work/control" > "$work/psim.ready" 2> "$work/psim.err" &
    psim_pid=$!
    exec 7> "$work/control"
    trap stop_psim EXIT
    local line=""
    exec 8< "$work/psim.ready"
    while IFS= read -r line <&8; do
        echo "$line" >> "$work/psim.out"
        [[ "$line" == ready ]] && break
    done
    if [[ "$line" != ready ]]; then
        cat "$work/psim.err" >&2
        echo "demo: psim did not start" >&2
        exit 1
    fi
    # The rest of its output goes on into the file, so psim never waits on a full pipe.
    cat <&8 >> "$work/psim.out" &
    exec 8<&-
}
stop_psim() {
    [[ -n "${psim_pid:-}" ]] || return 0
    exec 7>&-
    kill "$psim_pid" 2>/dev/null || true
    wait "$psim_pid" 2>/dev/null || true
    psim_pid=""
}

# PROGRAM [ARG...] under the check's script $script: its record in $work/record.jsonl, its
# shots in the --shots folder (else $work/shots). Returns the program's exit code.
run_scripted() {
    export QUORVEL_UI_SCRIPT=$script QUORVEL_UI_RECORD=$work/record.jsonl
    export QUORVEL_UI_SHOTS=${shots:-$work/shots}
    mkdir -p "$QUORVEL_UI_SHOTS"
    local status=0
    "$@" || status=$?
    unset QUORVEL_UI_SCRIPT QUORVEL_UI_RECORD QUORVEL_UI_SHOTS
    if ((status != 0)); then
        echo "demo check: $(basename "$1") ended with $status" >&2
        return "$status"
    fi
}

fail() {
    echo "demo check: $*" >&2
    exit 1
}

# shellcheck source=/dev/null
source "$root/tools/demo-$name.sh"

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

    for f in "${demo_programs[@]}"; do
        [[ -x "$build/$f" ]] || { echo "demo: $build/$f is not built (./run demo $name builds it)" >&2; exit 2; }
    done
    if [[ -n "$keep" ]]; then
        mkdir -p "$keep"
        work=$(cd "$keep" && pwd)
    else
        work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-demo.XXXXXX")
        trap 'rm -rf "$work"' EXIT
    fi
    # A machine root and the desktop's folders of this run.
    mroot=$work/root
    mkdir -p "$mroot/registry" "$mroot/c" "$work/xdg/run" "$work/xdg/config" "$work/xdg/cache"
    chmod 700 "$work/xdg/run"
    [[ -z "$shots" ]] || { mkdir -p "$shots"; shots=$(cd "$shots" && pwd); }
    demo_prepare
    export QUORVEL_ROOT=$mroot XDG_RUNTIME_DIR=$work/xdg/run XDG_CONFIG_HOME=$work/xdg/config
    export XDG_CACHE_HOME=$work/xdg/cache QT_QPA_PLATFORM=$platform
    export QUORVEL_DEMO_WORK=$work QUORVEL_DEMO_SHOTS=$shots QUORVEL_DEMO_CHECK=$check
    status=0
    "$root/tools/netns.sh" bash "$root/tools/demo.sh" "$name" --inside || status=$?
    exit $status
fi

# ---- inside the namespace ----
work=$QUORVEL_DEMO_WORK
check=$QUORVEL_DEMO_CHECK
shots=$QUORVEL_DEMO_SHOTS
demo_run
