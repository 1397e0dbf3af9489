# The printer console, tessik, on printers of every family it knows (sim/profiles/console.json),
# started as the administration program starts it (sourced by tools/demo.sh).
demo_programs=(console/app/main/tessik sim/psim)
console_link='C:\Quorvel\Tessik\Tessik.exe'

demo_prepare() {
    mkdir -p "$mroot/c/Quorvel/Tessik" "$work/from"
    ln -sf "$build/console/app/main/tessik" "$mroot/c/Quorvel/Tessik/Tessik.exe"
    python3 - "$root/sim/profiles/console.json" "$work/console.json" <<'PY'
import json, os, sys
with open(sys.argv[1], encoding="utf-8") as f:
    profile = json.load(f)
profile["oid_dat"] = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), profile["oid_dat"]))
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump(profile, f, indent=1)
PY
}

# The console for one printer, with the words the administration program gives it.
console() {
    (cd "$work/from" && "$QUORVEL_ROOT/c/Quorvel/Tessik/Tessik.exe" "$@")
}

demo_run() {
    start_psim "$work/console.json"
    if ((check == 0)); then
        console -2 -127.0.0.33 -00000000:000000000000 -DESK_5380 -1
        return
    fi
    if [[ -n "${QUORVEL_DEMO_SCRIPT:-}" ]]; then
        script=$QUORVEL_DEMO_SCRIPT
        run_scripted console -2 -127.0.0.33 -00000000:000000000000 -DESK_5380 -1
        return
    fi
    script=$root/tools/demo-console/check.script
    run_scripted console -2 -127.0.0.33 -00000000:000000000000 -DESK_5380 -1 || exit
    cp "$work/record.jsonl" "$work/record-5380.jsonl"
    # A second family's status picture: another copy of the console, for another node.
    script=$root/tools/demo-console/status.script
    run_scripted console -2 -127.0.0.35 -00000000:000000000000 -COPY_7720 -1 || exit
    stop_psim
    python3 "$root/tools/demo-console/events.py" "$work/events.jsonl" "$work/record-5380.jsonl" || exit 1
    echo "demo check: ok"
}
