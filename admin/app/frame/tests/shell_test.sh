#!/usr/bin/env bash
# marovin32 as a program: one running copy, a damaged list file, the window's state across
# starts, and a setting changed during the run that the close must not undo. No psim: the
# searches find nothing.
#   shell_test.sh MAROVIN32
set -euo pipefail
source "$(dirname "$0")/../../../../platform/testing/wait.sh"
prog=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/admin-shell.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
[[ -z "${KEEP:-}" ]] || trap - EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A machine root and desktop folders of a case's own, the working folder under the root.
setup() {
    local d=$work/$1
    mkdir -p "$d/root/registry" "$d/root/c/Marovin32" "$d/run"
    chmod 700 "$d/run"
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Marovin32\\Settings]\r\n"Timeout"=dword:00000001\r\n"KSSHOW"=dword:00000001\r\n"KSCHECK"=dword:00000000\r\n%s' \
        "${2:-}" > "$d/root/registry/hkcu.reg"
}
# run CASE SCRIPT: marovin32 in the case's working folder, the script's output in CASE/out.
run() {
    local d=$work/$1
    (cd "$d/root/c/Marovin32" && QUORVEL_ROOT=$d/root XDG_RUNTIME_DIR=$d/run QUORVEL_UI_SCRIPT=$2 \
        QUORVEL_UI_RECORD=$d/record.jsonl QUORVEL_UI_TIMEOUT=30 "$prog") > "$d/out" 2>&1
}
write_script() {
    local name=$1; shift
    printf '%s\n' "$@" > "$work/$name.script"
    echo "$work/$name.script"
}
search=("dialog 130" "window Marovin32" "settled")
quit=("quit" 'answer messagebox no "Save changes"')

# 1. A second start hands over to the first, which is restored from its icon and comes to the
#    front, and exits at once.
setup single
s=$(write_script single "${search[@]}" "minimize" "minimized 1" "answer front ok" "minimized 0" "${quit[@]}")
run single "$s" &
first=$!
pids+=("$first")
wait_line --while "$first" "$work/single/out" '^minimized: 1$' ||
    fail "the first copy was not minimised ($(cat "$work/single/out"))"
start=$(date +%s%N)
(cd "$work/single/root/c/Marovin32" && QUORVEL_ROOT=$work/single/root XDG_RUNTIME_DIR=$work/single/run \
    timeout 10 "$prog") || fail "the second copy ended with $?"
# A second copy that handed nothing over would open its own window and run into the timeout.
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
wait "$first" || fail "the first copy ended with $? ($(cat "$work/single/out"))"
grep -q '"kind":"front"' "$work/single/record.jsonl" || fail "the first copy was not brought to the front"
grep -qx 'minimized: 0' "$work/single/out" || fail "the first copy stayed minimised ($(cat "$work/single/out"))"
echo "ok: a second start restores the minimised first, brings it forward and exits in $elapsed ms"

# 2. A damaged list file: one message, then an empty untitled list.
setup damaged
printf '\x02\x00\x00\x00\x05' > "$work/damaged/root/c/Marovin32/PSERVERS.PSL"
s=$(write_script damaged 'answer messagebox ok "Unexpected file format."' "${search[@]}" "state" "panes" "${quit[@]}")
run damaged "$s" || fail "damaged list: exit $? ($(cat "$work/damaged/out"))"
boxes=$(grep '"kind":"messagebox"' "$work/damaged/record.jsonl" | grep -vc 'Save changes' || true)
[[ $boxes == 1 ]] || fail "damaged list: $boxes messages"
grep -qx 'title: Untitled - Marovin32' "$work/damaged/out" || fail "damaged list: $(cat "$work/damaged/out")"
grep -qx 'Devices: 0' "$work/damaged/out" || fail "damaged list: not empty"
echo "ok: a damaged list file gives one message and an empty list"

# 3. Maximised at the start by IsZoomed; closed so, it keeps IsZoomed and the restored rectangle.
setup zoomed '"IsZoomed"=dword:00000001\r\n"XMainFrame"=dword:0000000a\r\n"YMainFrame"=dword:00000014\r\n"WidthMainFrame"=dword:000001f4\r\n"HeightMainFrame"=dword:00000190\r\n'
sed -i 's/\\r\\n/\r\n/g' "$work/zoomed/root/registry/hkcu.reg"
s=$(write_script zoomed "${search[@]}" "state" "${quit[@]}")
run zoomed "$s" || fail "zoomed: exit $? ($(cat "$work/zoomed/out"))"
grep -qx 'maximized: 1' "$work/zoomed/out" || fail "zoomed: not maximised at the start"
hive=$work/zoomed/root/registry/hkcu.reg
for v in '"IsZoomed"=dword:00000001' '"XMainFrame"=dword:0000000a' '"YMainFrame"=dword:00000014' \
    '"WidthMainFrame"=dword:000001f4' '"HeightMainFrame"=dword:00000190'; do
    grep -q "$v" "$hive" || fail "zoomed: the hive lacks $v: $(cat "$hive")"
done
echo "ok: closed maximised, the hive keeps IsZoomed and the restored rectangle"

# 4. A setting changed during the run (the IPX list chosen) survives the close.
setup setting
s=$(write_script setting "${search[@]}" "command 32794" "${search[@]}" "${quit[@]}")
run setting "$s" || fail "setting: exit $? ($(cat "$work/setting/out"))"
grep -q '"NetworkProtocol"=dword:00000006' "$work/setting/root/registry/hkcu.reg" ||
    fail "setting: NetworkProtocol was not kept: $(cat "$work/setting/root/registry/hkcu.reg")"
echo "ok: a setting changed during the run survives the close"
