# NOT FINISHED (not in tools/demo.sh's list yet): what the driver prints. The configuration library
# installed in the NT spooler stand-in for the PCL and the host-based fixture printers, the document
# sheet opened by script, the engine's test page rendered with the sheet's devmode, decoded by
# prndecode, and each page written as a PNG beside the engine's own drawing of it.
demo_programs=(platform/spooler/nt/spoolhost driver/ui/libkelduin.so driver/render/libkelrast.so
    platform/gdi/gdihost sim/prnstream/prndecode)
print_fixtures=(RPCL RHBP)

demo_prepare() { mkdir -p "$work/pages"; }

demo_run() {
    local spool=$build/platform/spooler/nt/spoolhost p
    for p in "${print_fixtures[@]}"; do
        "$spool" add-driver "K$p" "$build/driver/ui/libkelduin.so" "$root/driver/render/tests/data/$p.PPD" > /dev/null
        "$spool" add-printer "$p" "K$p" "C:\\$p.PRN" > /dev/null
        script=$root/tools/demo-print/$p.script
        run_scripted "$spool" docprops "$p" --mode prompt,copy --out "$work/$p.dm" || exit
        "$build/platform/gdi/gdihost" render --driver "$build/driver/render/libkelrast.so" --printer "$p" \
            --ppd "$root/driver/render/tests/data/$p.PPD" --devmode "$work/$p.dm" --doc testpage -o "$work/$p.prn"
        "$build/sim/prnstream/prndecode" check "$work/$p.prn" || fail "prndecode check $p.prn"
        "$build/sim/prnstream/prndecode" pages "$work/$p.prn" -o "$work/pages/$p-%d.pbm"
    done
    # Left: the engine's reference pages (gdihost reference) at each page's size and resolution, the
    # comparison inside the printable area (the thresholded photo stretch differs today), the PNGs.
}
