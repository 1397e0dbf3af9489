# What the printer driver prints (sourced by tools/demo.sh). The configuration library, kelduin,
# is installed in the NT spooler stand-in (spoolhost) for the PCL and the host-based fixture
# printers, the PCL one with the spooler's own print processor, the host-based one with the
# maker's, so its sheet has the Manual Duplex and Watermark pages. Each printer prints the
# engine's test page through the renderer, kelrast (gdihost), first with its default settings,
# then with what its document sheet was given by script: paper and source on both, 2 pages on a
# sheet on the PCL one (laid out by the renderer, as no maker's processor does it there), manual
# duplex and a watermark on the host-based one (the maker's processor prints them; no processor
# plays these jobs, so they are checked in the devmode). The check decodes every job with
# prndecode (its check, its listing, its pages) and compares each default page pixel for pixel
# with the page the engine draws alone for that printer (its page size, its dither cells, its
# stretches halftoned) placed where the printer's stream puts it; nothing may be printed outside
# it. The sheet's settings are checked in the job (tools/demo-print/NAME.job) and in its devmode
# (NAME.devmode); the PCL printer's printer sheet by script too (a tray's paper and the memory),
# found in the printer data (RPCL-printer.data). Each page goes into the pictures folder as a PNG,
# the engine's page on the left and the printed one on the right. Without --check the three
# sheets are shown to you one after the other (the PCL printer's document sheet, the host-based
# one's, the PCL printer's printer sheet), and the pages printed with your settings go there too.
demo_programs=(platform/spooler/nt/spoolhost driver/ui/libkelduin.so driver/render/libkelrast.so
    platform/gdi/gdihost sim/prnstream/prndecode driver/description/kelppd)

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

# The manual duplex fields of a devmode file, as NAME.devmode lists them.
devmode_of() {
    python3 - "$1" << 'PY'
import sys
b = open(sys.argv[1], "rb").read()
p = 220
duplex = int.from_bytes(b[p + 356:p + 358], "little")
flags, offset = b[p + 278], int.from_bytes(b[p + 358:p + 360], "little")
print("manual duplex %s, type %d" % ("on" if duplex & 0x100 else "off", duplex & 0xFF))
print("binding offset %s, %d tenths of a millimetre" % ("on" if flags & 2 else "off", offset))
PY
}

# What a printer's data holds of its printer sheet: "tray T paper P [only]" for each tray
# with a paper, "memory N KB", "binding offset N".
printer_data_of() {
    local spool=$build/platform/spooler/nt/spoolhost value
    # The range [A-Z] is the C locale's: under tr_TR it leaves out the I of REG_BINARY.
    for value in TrayFormTable FreeMem BindOffset; do
        echo "$value $("$spool" getdata "$1" "$value" | LC_ALL=C sed -n 's/^  REG_[A-Z]* [0-9]* bytes \([0-9A-F]*\).*/\1/p')"
    done | python3 -c '
import sys
for line in sys.stdin:
    name, _, hexed = line.strip().partition(" ")
    if not hexed:
        continue
    b = bytes.fromhex(hexed)
    if name == "FreeMem":
        print("memory %d KB" % int.from_bytes(b, "little"))
    elif name == "BindOffset":
        print("binding offset %d" % (int.from_bytes(b, "little") & 0xFFFF))
    else:
        texts, at = [], 2
        while at + 2 <= len(b):
            strings = []
            for _ in range(3):
                end = at
                while end + 2 <= len(b) and b[end:end + 2] != b"\0\0":
                    end += 2
                strings.append(b[at:end].decode("utf-16-le"))
                at = end + 2
            if not strings[0]:
                break
            flag = int.from_bytes(b[at:at + 2], "little")
            at += 2
            print("tray %s paper %s%s" % (strings[0], strings[1], " only" if flag else ""))
'
}

# LINES-FILE SUMMARY-FILE WHAT: every line of the first (but comments) is a line of the second.
has_lines() {
    local want
    while IFS= read -r want; do
        [[ -n "$want" && "$want" != \#* ]] || continue
        grep -qxF -- "$want" "$2" || fail "$3 has no '$want': $(tr '\n' ';' < "$2")"
    done < "$1"
}

# print_with NAME DEVMODE TAG: the test page printed on NAME with DEVMODE, each sheet as
# TAG-sheetN.png in the pictures folder; the sheet count on stdout.
print_with() {
    local name=$1 devmode=$2 tag=$3 entry fixture processor opts dx dy n i jobs=$work/jobs
    for entry in "${print_fixtures[@]}"; do
        IFS='|' read -r fixture processor opts dx dy <<< "$entry"
        [[ "$fixture" == "$name" ]] && break
    done
    "$build/platform/gdi/gdihost" render --driver "$build/driver/render/libkelrast.so" --printer "$name" \
        --ppd "$root/driver/render/tests/data/$name.PPD" --devmode "$devmode" --doc testpage -o "$jobs/$tag.prn" \
        > /dev/null || fail "gdihost render $name for $tag"
    n=$(decode "$tag" "$jobs/$tag.prn" "$opts")
    for ((i = 1; i <= n; ++i)); do
        python3 "$root/tools/demo-print/pbm.py" png "$jobs/$tag-$i.pbm" "$shots/$tag-sheet$i.png"
    done
    echo "$n"
}

# Without --check: the PCL printer's document sheet, the host-based printer's (with its Manual
# Duplex and Watermark pages), then the PCL printer's printer sheet, one after the other; the
# test page printed with what each gave (the printer sheet's trays and memory with the settings
# of the PCL printer's document sheet).
show_sheets() {
    local spool=$build/platform/spooler/nt/spoolhost jobs=$work/jobs name printed=""
    for name in RPCL RHBP; do
        echo "The document sheet of $name (the $([[ $name == RPCL ]] && echo PCL || echo host-based) printer)..."
        "$spool" docprops "$name" --mode prompt,copy --in "$jobs/$name-default.dm" --out "$jobs/$name-yours.dm" \
            > /dev/null || true
        if [[ -s "$jobs/$name-yours.dm" ]]; then
            print_with "$name" "$jobs/$name-yours.dm" "$name-yours" > /dev/null
            printed+=" $name-yours-sheet*.png"
        fi
    done
    echo "The printer sheet of RPCL..."
    "$spool" devprops RPCL > "$jobs/RPCL-printer.out" || true
    if grep -q 'DrvDevicePropertySheets: 1, result 1' "$jobs/RPCL-printer.out"; then
        local dm=$jobs/RPCL-yours.dm
        [[ -s "$dm" ]] || dm=$jobs/RPCL-default.dm
        print_with RPCL "$dm" RPCL-printer > /dev/null
        printed+=" RPCL-printer-sheet*.png"
    fi
    echo "The default pages (the engine's on the left, the printer's on the right) are in $shots"
    [[ -z "$printed" ]] || echo "The pages printed with your settings:$printed"
}

# With --check: the PCL printer's printer sheet by its script (RPCL-printer.script), its trays
# and memory found in the printer data (RPCL-printer.data).
check_printer_sheet() {
    local spool=$build/platform/spooler/nt/spoolhost jobs=$work/jobs
    script=$root/tools/demo-print/RPCL-printer.script
    run_scripted "$spool" devprops RPCL > "$jobs/RPCL-printer.out" || exit
    grep -q 'DrvDevicePropertySheets: 1, result 1' "$jobs/RPCL-printer.out" ||
        fail "RPCL's printer sheet: $(cat "$jobs/RPCL-printer.out")"
    printer_data_of RPCL > "$jobs/RPCL-printer.data"
    has_lines "$root/tools/demo-print/RPCL-printer.data" "$jobs/RPCL-printer.data" "RPCL's printer data"
    echo "RPCL's printer sheet: its trays and memory in the printer data" >&2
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
    print_own_pages
    if ((check == 0)); then
        show_sheets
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
        # Each line of NAME.job (but comments) is in the job's listing; "sheets N" counts them.
        while IFS= read -r want; do
            [[ -n "$want" && "$want" != \#* ]] || continue
            if [[ "$want" == "sheets "* ]]; then
                ((n == ${want#sheets })) || fail "$name's job printed $n sheets, not ${want#sheets }"
                continue
            fi
            grep -qF -- "$want" "$jobs/$name-sheet.list" || fail "$name's job has no '$want'"
        done < "$root/tools/demo-print/$name.job"
        if [[ -f "$root/tools/demo-print/$name.devmode" ]]; then
            devmode_of "$jobs/$name-sheet.dm" > "$jobs/$name-sheet.devmode"
            has_lines "$root/tools/demo-print/$name.devmode" "$jobs/$name-sheet.devmode" "$name's sheet devmode"
        fi
        for ((i = 1; i <= n; ++i)); do
            python3 "$pbm" png "$jobs/$name-sheet-$i.pbm" "$shots/$name-sheet$i.png"
        done
        echo "$name with the sheet's settings: $n sheet(s), the job has what $name.job asks" >&2
    done
    check_printer_sheet
    echo "demo check: ok (pictures in $shots)"
}

# ---- Pages the printer draws itself ----------------------------------------------------------------
# Each beside the engine's page of the same script, the engine's on the left: printer text on RFONT
# (RPCL with printer fonts and a font list of PCL selections; RPCL's own list is no PCL), with its
# resident fonts, TrueType faces it prints with them, TrueType downloaded as outlines and as bit
# images, and the strings whose glyphs once went wrong (tools/demo-print/text.page); a vector-mode page
# on RPCL, its paths as HP-GL/2 (vector.page); and the test page on RCMP and RCMP30, RPCL with
# PrinterCaps bit 2 (the maker's compressed raster: method 1028, and 1030 where CompMode1028 is off).
# The check compares the drawn pages patch by patch: at most 2 % of a patch's ink may be wrong, a
# pixel wrong when it is ink on one page and no ink is within a dot of it on the other (pbm.py near;
# the renderer's tests use the same measure). The compressed pages are compared pixel for pixel; their
# rows begin 16 dots in from the paper's left edge, at its top.
own_share=0.02

# The resident fonts of RFONT's faces as the decoder's printer holds them, for the engine's page.
own_resident=(
    "1|/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"
    "2|/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf"
    "4|/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
    "5|/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"
    "6|/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"
)

# own_flags DEVMODE: the private flags of a devmode file.
own_flags() {
    python3 - "$1" << 'PY'
import sys
b = open(sys.argv[1], "rb").read()
p = int.from_bytes(b[68:70], "little") + 8
print(int.from_bytes(b[p:p + 4], "little"))
PY
}

# own_page NAME PPD DEVMODE PRINTED.page ENGINE.page: the job, decoded, beside the engine's page; with
# --check compared patch by patch.
own_page() {
    local name=$1 ppd=$2 dm=$3 printed=$4 engine=$5 jobs=$work/jobs pbm=$root/tools/demo-print/pbm.py n i
    "$build/platform/gdi/gdihost" render --driver "$build/driver/render/libkelrast.so" --printer "$name" \
        --ppd "$ppd" --devmode "$dm" --doc "$printed" -o "$jobs/$name.prn" > "$jobs/$name.render" ||
        fail "gdihost render $name"
    n=$(decode "$name" "$jobs/$name.prn" -)
    ((n >= 1)) || fail "$name printed no page"
    "$build/platform/gdi/gdihost" reference --driver "$build/driver/render/libkelrast.so" --printer "$name" \
        --ppd "$ppd" --devmode "$dm" --doc "$engine" --stretch-mode halftone -o "$jobs/$name-ref%d.pbm" > /dev/null ||
        fail "gdihost reference $name"
    for ((i = 1; i <= n; ++i)); do
        python3 "$pbm" side "$jobs/$name-ref$i.pbm" 0 0 "$jobs/$name-$i.pbm" "$shots/$name-page$i.png"
        if ((check)); then
            python3 "$pbm" near "$jobs/$name-$i.pbm" "$jobs/$name-ref$i.pbm" 0 0 "$own_share" > "$jobs/$name-$i.near" ||
                fail "$name's page $i is not the engine's: $(grep FAILED "$jobs/$name-$i.near" | head -3)"
            echo "$name page $i: the engine's page, within $own_share of each patch's ink" \
                "($(wc -l < "$jobs/$name-$i.near") patches)" >&2
        fi
    done
}

print_own_pages() {
    local jobs=$work/jobs kelppd=$build/driver/description/kelppd pages=$root/tools/demo-print data
    local entry face file flags text=$work/own-text.page engine=$work/own-text-engine.page name n i
    data=$root/driver/render/tests/data
    /usr/bin/python3 "$root/driver/render/tests/fonts/font_copies.py" "$work/fonts" || fail "the font copies"
    sed "s|@FONTS@|$work/fonts|g" "$pages/text.page" > "$text"
    cp "$text" "$engine"
    for entry in "${own_resident[@]}"; do
        IFS='|' read -r face file <<< "$entry"
        sed -i "s|^text-device $face |text $file |" "$engine"
    done
    grep -q '^text-device' "$engine" && fail "text.page has a resident font the engine's page lacks"

    # Printer text on RFONT: outlines, then bit images.
    "$kelppd" --default-devmode "$data/RFONT.PPD" > "$jobs/RFONT-default.dm" || fail "kelppd RFONT"
    flags=$(own_flags "$jobs/RFONT-default.dm")
    "$kelppd" --edit-devmode "$jobs/RFONT-default.dm" "$jobs/RFONT-outline.dm" \
        "Flags=$(((flags | 0x8000) & ~0x10000))" || fail "the outline devmode"
    "$kelppd" --edit-devmode "$jobs/RFONT-default.dm" "$jobs/RFONT-bitmap.dm" \
        "Flags=$(((flags | 0x10000) & ~0x8000))" || fail "the bit-image devmode"
    own_page RFONT-text-outline "$data/RFONT.PPD" "$jobs/RFONT-outline.dm" "$text" "$engine"
    own_page RFONT-text-bitmap "$data/RFONT.PPD" "$jobs/RFONT-bitmap.dm" "$text" "$engine"

    # HP-GL/2 on RPCL.
    "$kelppd" --default-devmode "$data/RPCL.PPD" > "$jobs/RPCL-own.dm" || fail "kelppd RPCL"
    "$kelppd" --edit-devmode "$jobs/RPCL-own.dm" "$jobs/RPCL-vector.dm" GraphicsMode=1 || fail "the vector devmode"
    own_page RPCL-vector "$data/RPCL.PPD" "$jobs/RPCL-vector.dm" "$pages/vector.page" "$pages/vector.page"

    # The compressed raster: the test page pixel for pixel.
    sed 's/^\*PrinterCaps: "32768"/*PrinterCaps: "32772"/' "$data/RPCL.PPD" > "$work/RCMP.PPD"
    sed 's/^\*CompMode1028: True/*CompMode1028: False/' "$work/RCMP.PPD" > "$work/RCMP30.PPD"
    for name in RCMP RCMP30; do
        "$kelppd" --default-devmode "$work/$name.PPD" > "$jobs/$name.dm" || fail "kelppd $name"
        "$build/platform/gdi/gdihost" render --driver "$build/driver/render/libkelrast.so" --printer "$name" \
            --ppd "$work/$name.PPD" --devmode "$jobs/$name.dm" --doc testpage -o "$jobs/$name.prn" \
            > "$jobs/$name.render" || fail "gdihost render $name"
        n=$(decode "$name" "$jobs/$name.prn" -)
        ((n == 2)) || fail "$name printed $n pages of the test page's 2"
        grep -q "compression method: $([[ $name == RCMP ]] && echo 1028 || echo 1030)" "$jobs/$name.list" ||
            fail "$name's job is not in the compressed raster"
        "$build/platform/gdi/gdihost" reference --driver "$build/driver/render/libkelrast.so" --printer "$name" \
            --ppd "$work/$name.PPD" --devmode "$jobs/$name.dm" --doc testpage --stretch-mode halftone \
            -o "$jobs/$name-ref%d.pbm" > /dev/null || fail "gdihost reference $name"
        for ((i = 1; i <= n; ++i)); do
            python3 "$root/tools/demo-print/pbm.py" side "$jobs/$name-ref$i.pbm" 16 0 "$jobs/$name-$i.pbm" \
                "$shots/$name-page$i.png"
            if ((check)); then
                python3 "$root/tools/demo-print/pbm.py" printed "$jobs/$name-$i.pbm" "$jobs/$name-ref$i.pbm" 16 0 ||
                    fail "$name's page $i is not the engine's"
                echo "$name page $i: the engine's page, pixel for pixel" >&2
            fi
        done
    done
}
