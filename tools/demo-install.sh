# The printer installer, pavlin32, on the sample installation set installer/sample/make-sample.sh
# writes into the machine root (setup scripts and files compressed with mscompress on two disk
# folders), with Program Manager up (sourced by tools/demo.sh). The check installs by
# installer/sample/install.script, checks the installed files' bytes, the INI edits and their
# backups and the spooler's and Program Manager's records, removes the printer again by
# installer/sample/uninstall.script, and compares what is left with tools/demo-install/left.txt.
demo_programs=(installer/pavlin32 platform/shell/progman platform/spooler/win95/spool95)

demo_prepare() {
    "$root/installer/sample/make-sample.sh" "$mroot" "$build" > "$work/make-sample.out" ||
        { cat "$work/make-sample.out" >&2; echo "demo: the sample set could not be made" >&2; exit 1; }
    mkdir -p "$mroot/registry"
}

# Every file under the machine root but the originals the set was made from, the platform's lock
# files and Program Manager's log: its path and checksum.
machine_files() {
    (cd "$QUORVEL_ROOT" && find . \( -path ./originals -o -path ./.quorvel \) -prune -o -type f \
        ! -path ./progman/log -print | LC_ALL=C sort |
        while IFS= read -r f; do echo "$f $(md5sum < "$f" | cut -c1-32)"; done)
}

demo_run() {
    local spool=$build/platform/spooler/win95/spool95 win=$QUORVEL_ROOT/c/windows
    rm -f "$work/pm.out"
    mkfifo "$work/pm.out"
    "$build/platform/shell/progman" serve > "$work/pm.out" 2> "$work/pm.err" &
    pm_pid=$!
    local line=""
    exec 8< "$work/pm.out"
    IFS= read -r line <&8 || true
    [[ "$line" == ready ]] || { cat "$work/pm.err" >&2; fail "Program Manager did not start"; }
    cat <&8 > "$work/pm.log" &
    exec 8<&-
    trap 'kill "$pm_pid" 2>/dev/null; wait' EXIT
    if ((check == 0)); then
        "$QUORVEL_ROOT/d/QUORVEL/DISK1/PAVLIN32.EXE"
        return
    fi
    machine_files > "$work/before.txt"
    script=$root/installer/sample/install.script
    run_scripted "$QUORVEL_ROOT/d/QUORVEL/DISK1/PAVLIN32.EXE" || exit
    cp "$work/record.jsonl" "$work/install.jsonl"
    local bad=0
    same() { cmp -s "$1" "$2" || { echo "demo check: $1 differs from $2" >&2; bad=1; }; }
    has() { grep -qxF -- "$2" "$1" || { echo "demo check: no line '$2' in $1" >&2; bad=1; }; }
    # The installed files, whole, expanded where the set has them compressed.
    local orig=$QUORVEL_ROOT/originals d1=$QUORVEL_ROOT/d/QUORVEL/DISK1 d2=$QUORVEL_ROOT/d/QUORVEL/DISK2
    for f in QL5380.DRV QLDIAG.EXE QLUI.DLL; do same "$win/system/$f" "$orig/$f"; done
    same "$win/system/QL5380.HLP" "$d1/QL5380.HLP"
    same "$win/system/QVLM.DLL" "$d1/QVLM.DLL"
    same "$win/FONTS/DEJAVUS.TTF" "$d1/DEJAVUS.TTF"
    same "$win/FONTS/DEJAVUSE.TTF" "$d2/DEJAVUSE.TTF"
    # The INI edits and their backups.
    tr -d '\r' < "$win/WIN.INI" > "$work/win.ini"
    has "$work/win.ini" 'run=C:\WINDOWS\SYSTEM\QLDIAG.EXE,notepad.exe'
    has "$work/win.ini" 'LPT2=1'
    tr -d '\r' < "$win/SYSTEM.INI" > "$work/system.ini"
    has "$work/system.ini" 'device=QLBIDI.386'
    [[ -f "$win/SYSTEM.B00" ]] || { echo "demo check: no SYSTEM.INI backup" >&2; bad=1; }
    tr -d '\r' < "$win/QUENSY.INI" > "$work/quensy.ini"
    has "$work/quensy.ini" 'BFileSysIni=C:\WINDOWS\SYSTEM.B00'
    # The spooler's and Program Manager's records.
    "$spool" printers > "$work/printers.txt"
    has "$work/printers.txt" "QL-5380N | LPT1: | QL-5380N | WinPrint | RAW | 0x804 | 1 | 1"
    "$spool" monitors > "$work/monitors.txt"
    grep -qF "Quorvel Language Monitor | Windows 4.0 | QVLM.DLL" "$work/monitors.txt" ||
        { echo "demo check: no monitor record" >&2; bad=1; }
    "$build/platform/shell/progman" groups > "$work/groups.txt"
    grep -q "Quorvel Drucker" "$work/groups.txt" || { echo "demo check: no Program Manager group" >&2; bad=1; }
    echo "The spooler's printers:"; cat "$work/printers.txt"
    echo "Program Manager's groups:"; cat "$work/groups.txt"
    ((bad == 0)) || exit 1
    # The removal, from the copy of the program the install left in the system folder.
    chmod +x "$win/system/PAVLIN32.EXE"
    script=$root/installer/sample/uninstall.script
    run_scripted "$win/system/PAVLIN32.EXE" 'C:\WINDOWS\QUENSY.INI' || exit
    # Empty lists only count from tools that answered.
    local left
    left=$("$spool" printers) || fail "spool95 printers failed after the removal"
    [[ -z "$left" ]] || fail "printers are left: $left"
    left=$("$build/platform/shell/progman" groups) || fail "progman groups failed after the removal"
    ! grep -q "Quorvel Drucker" <<< "$left" || fail "the group is left"
    machine_files > "$work/after.txt"
    # What the install and the removal together leave: the files they added or changed.
    { diff "$work/before.txt" "$work/after.txt" || true; } | sed -n 's/^> \(.*\) [0-9a-f]*$/\1/p' > "$work/left.txt"
    diff -u "$root/tools/demo-install/left.txt" "$work/left.txt" >&2 ||
        fail "the removal left other files than tools/demo-install/left.txt"
    echo "demo check: ok"
}
