# What the printer driver prints (sourced by tools/demo.sh). The configuration library, kelduin,
# is installed in the NT spooler stand-in (spoolhost) for the PCL and the host-based fixture
# printers, the PCL one with the spooler's own print processor, the host-based one with the
# maker's, so its sheet has the Watermark page. Each printer prints the engine's test page
# through the renderer, kelrast (gdihost), first with its default settings, then with what its
# document sheet was given by script: paper and source on both, 2 pages on a sheet on the PCL
# one, a watermark on the host-based one (the maker's processor draws it; no processor plays
# these jobs, so it is checked in the devmode). The check decodes every job with prndecode (its
# check, its listing, its pages) and compares each default page pixel for pixel with the page
# the engine draws alone for that printer (its page size, its dither cells, its stretches
# halftoned) placed where the printer's stream puts it; nothing may be printed outside it. The
# sheet's settings are checked in the job (tools/demo-print/NAME.job). Each page goes into the
# pictures folder as a PNG, the engine's page on the left and the printed one on the right.
# Without --check the PCL printer's sheet is shown to you, and the pages printed with your
# settings go there too.
demo_programs=(platform/spooler/nt/spoolhost driver/ui/libkelduin.so driver/render/libkelrast.so
    platform/gdi/gdihost sim/prnstream/prndecode)

# The fixtures: name, print processor, the decoder's options, and where the printed page holds
# the device's page (x, y in dots). PCL: the raster starts at the printable area's corner.
# Host-based at 600 dpi: the band is centred on 5100 dots in whole bytes ((5100 - 4900) / 2 =
# 100, so 12 bytes, 96 dots) after the 100 rows of the top margin.
print_fixtures=(
    "RPCL|WinPrint|-|0|0"
    "RHBP|saldren|--hbp-record PS:1 --hbp-record IS:1 --hbp-record MF:1|96|100"
)

demo_prepare() {
    # Your pages without --shots: in the --keep folder, else a folder that stays after the demo.
    if ((check == 0)) && [[ -z "$shots" ]]; then
        if [[ -n "$keep" ]]; then
            shots=$work/shots
        else
            shots=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-print.XXXXXX")
        fi
    fi
    mkdir -p "$work/jobs"
}

# prndecode COMMAND JOB OPTIONS [ARG...]: the decoder with a fixture's options ("-": none).
prndecode() {
    local command=$1 job=$2 opts=()
    [[ "$3" == - ]] || read -ra opts <<< "$3"
    shift 3
    "$build/sim/prnstream/prndecode" "$command" "$job" "${opts[@]}" "$@"
}

# decode NAME JOB OPTIONS: prndecode's check of the job, its listing, then its pages as
# NAME-<n>.pbm; the page count on stdout.
decode() {
    local name=$1 job=$2 out
    out=$(prndecode check "$job" "$3") || fail "prndecode check $job: $out"
    echo "$name: $out" >&2
    prndecode list "$job" "$3" > "$work/jobs/$name.list" || fail "prndecode list $job"
    prndecode pages "$job" "$3" -o "$work/jobs/$name-%d.pbm" > "$work/jobs/$name.pages" || fail "prndecode pages $job"
    grep -c '^page ' "$work/jobs/$name.pages"
}

# The watermark fields of a devmode file: "on=N text=TEXT".
watermark_of() {
    python3 - "$1" << 'PY'
import sys
b = open(sys.argv[1], "rb").read()
p = 220
print("on=%d text=%s" % (int.from_bytes(b[p + 380:p + 384], "little"),
                         b[p + 384:p + 416].split(b"\0")[0].decode("latin-1")))
PY
}

demo_run() {
    local spool=$build/platform/spooler/nt/spoolhost gdi=$build/platform/gdi/gdihost
    local kelrast=$build/driver/render/libkelrast.so pbm=$root/tools/demo-print/pbm.py
    local entry name processor opts dx dy ppd jobs=$work/jobs n i
    shots=${shots:-$work/shots}
    mkdir -p "$shots"
    for entry in "${print_fixtures[@]}"; do
        IFS='|' read -r name processor opts dx dy <<< "$entry"
        ppd=$root/driver/render/tests/data/$name.PPD
        "$spool" add-driver "K$name" "$build/driver/ui/libkelduin.so" "$ppd" > /dev/null ||
            fail "spoolhost add-driver K$name"
        "$spool" add-printer "$name" "K$name" "C:\\$name.PRN" > /dev/null || fail "spoolhost add-printer $name"
        "$spool" set-printer "$name" --processor "$processor" > /dev/null || fail "spoolhost set-printer $name"
        "$spool" docprops "$name" --mode copy --out "$jobs/$name-default.dm" > /dev/null ||
            fail "the default devmode of $name"

        # The default settings: the printed pages beside the engine's.
        "$gdi" render --driver "$kelrast" --printer "$name" --ppd "$ppd" --devmode "$jobs/$name-default.dm" \
            --doc testpage -o "$jobs/$name.prn" > "$jobs/$name.render" || fail "gdihost render $name"
        n=$(decode "$name" "$jobs/$name.prn" "$opts")
        ((n == 2)) || fail "$name printed $n pages of the test page's 2"
        "$gdi" reference --driver "$kelrast" --printer "$name" --ppd "$ppd" --devmode "$jobs/$name-default.dm" \
            --doc testpage --stretch-mode halftone -o "$jobs/$name-ref%d.pbm" > /dev/null || fail "gdihost reference $name"
        for ((i = 1; i <= n; ++i)); do
            python3 "$pbm" side "$jobs/$name-ref$i.pbm" "$dx" "$dy" "$jobs/$name-$i.pbm" "$shots/$name-page$i.png"
            if ((check)); then
                python3 "$pbm" printed "$jobs/$name-$i.pbm" "$jobs/$name-ref$i.pbm" "$dx" "$dy" ||
                    fail "$name's page $i is not the engine's"
                echo "$name page $i: the engine's page, pixel for pixel" >&2
            fi
        done
    done
    if ((check == 0)); then
        # Your settings on the PCL printer's sheet, then the test page printed with them.
        "$spool" docprops RPCL --mode prompt,copy --in "$jobs/RPCL-default.dm" --out "$jobs/RPCL-yours.dm" \
            > /dev/null || true
        if [[ ! -s "$jobs/RPCL-yours.dm" ]]; then
            echo "No settings chosen; the default pages (the engine's on the left, the printer's on the right) are in $shots"
            return 0
        fi
        "$gdi" render --driver "$kelrast" --printer RPCL --ppd "$root/driver/render/tests/data/RPCL.PPD" \
            --devmode "$jobs/RPCL-yours.dm" --doc testpage -o "$jobs/RPCL-yours.prn" > /dev/null ||
            fail "gdihost render with your settings"
        n=$(decode RPCL-yours "$jobs/RPCL-yours.prn" -)
        for ((i = 1; i <= n; ++i)); do
            python3 "$pbm" png "$jobs/RPCL-yours-$i.pbm" "$shots/RPCL-yours-sheet$i.png"
        done
        echo "The pages (the engine's on the left, the printer's on the right) are in $shots"
        return 0
    fi

    # The sheets by script: each printer's settings in its job, the watermark in the devmode.
    local want
    for entry in "${print_fixtures[@]}"; do
        IFS='|' read -r name processor opts dx dy <<< "$entry"
        ppd=$root/driver/render/tests/data/$name.PPD
        script=$root/tools/demo-print/$name.script
        run_scripted "$spool" docprops "$name" --mode prompt,copy --in "$jobs/$name-default.dm" \
            --out "$jobs/$name-sheet.dm" > "$jobs/$name-sheet.out" || exit
        if [[ "$processor" == saldren ]]; then
            want="on=1 text=$(sed -n 's/^text 238 //p' "$script")"
            [[ "$(watermark_of "$jobs/$name-sheet.dm")" == "$want" ]] ||
                fail "$name's sheet devmode has the watermark '$(watermark_of "$jobs/$name-sheet.dm")', not '$want'"
        fi
        "$gdi" render --driver "$kelrast" --printer "$name" --ppd "$ppd" --devmode "$jobs/$name-sheet.dm" \
            --doc testpage -o "$jobs/$name-sheet.prn" > /dev/null || fail "gdihost render $name with the sheet's"
        n=$(decode "$name-sheet" "$jobs/$name-sheet.prn" "$opts")
        # Each line of NAME.job (but comments) is in the job's listing.
        while IFS= read -r want; do
            [[ -n "$want" && "$want" != \#* ]] || continue
            grep -qF -- "$want" "$jobs/$name-sheet.list" || fail "$name's job has no '$want'"
        done < "$root/tools/demo-print/$name.job"
        for ((i = 1; i <= n; ++i)); do
            python3 "$pbm" png "$jobs/$name-sheet-$i.pbm" "$shots/$name-sheet$i.png"
        done
        echo "$name with the sheet's settings: $n page(s), the job has what $name.job asks" >&2
    done
    echo "demo check: ok (pictures in $shots)"
}
