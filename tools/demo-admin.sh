# The administration program, marovin32, on the simulated print servers of sim/profiles/demo.json
# (sourced by tools/demo.sh). The check runs tools/demo-admin/check.script, then checks psim's events.
# QUORVEL_DEMO_SCRIPT: another script on the same servers (a test's); psim's events are then not checked.
demo_programs=(admin/app/marovin32 sim/psim)

demo_prepare() {
    mkdir -p "$mroot/c/Marovin32"
    # The NetWare client's world of the demo (file servers, queues).
    mkdir -p "$mroot/netware"
    cp "$root/tools/demo-admin/world.json" "$mroot/netware/world.json"
    local console_dir=""
    if [[ -x "$build/console/app/main/tessik" ]]; then
        mkdir -p "$mroot/c/Quorvel/Tessik"
        ln -sf "$build/console/app/main/tessik" "$mroot/c/Quorvel/Tessik/Tessik.exe"
        console_dir='"PrinterConsoleDir"="C:\\\\Quorvel\\\\Tessik\\\\Tessik.exe"'
    fi
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Marovin32\\Settings]\r\n'
        printf '"Timeout"=dword:00000003\r\n"KSSHOW"=dword:00000001\r\n"KSCHECK"=dword:00000000\r\n'
        if [[ -n "$console_dir" ]]; then
            printf '\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Marovin32\\Tamberly]\r\n%s\r\n' "$console_dir"
        fi
    } > "$mroot/registry/hkcu.reg"
}

demo_run() {
    # The firmware steps' file: 1536 bytes whose hardware mark at 512 is 127.0.0.3's type (16), in
    # the working folder (pushed) and under the TFTP server psim plays at 127.0.0.9 (pulled); the
    # profile gets that server in a copy of its own.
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
    start_psim "$work/demo.json"
    cd "$QUORVEL_ROOT/c/Marovin32"
    if ((check == 0)); then
        "$build/admin/app/marovin32"
        return
    fi
    script=${QUORVEL_DEMO_SCRIPT:-$root/tools/demo-admin/check.script}
    run_scripted "$build/admin/app/marovin32" || exit
    stop_psim
    [[ -n "${QUORVEL_DEMO_SCRIPT:-}" ]] && exit 0
    python3 "$root/tools/demo-admin/events.py" "$work/events.jsonl" || exit 1
    # Both firmware files psim stored, the pushed and the pulled, are the demo's.
    for f in 127.0.0.3.bin 127.0.0.2.pull; do
        cmp -s "$work/store/$f" "$QUORVEL_ROOT/c/Marovin32/demo.bin" || fail "psim's $f is not demo.bin"
    done
    # Preferences' network search added the one new IPX network it was given.
    grep -qx "000000ff 1 0" "$QUORVEL_ROOT/c/Marovin32/NwAddresses.txt" ||
        fail "the new IPX network is not in NwAddresses.txt"
    echo "demo check: ok"
}
