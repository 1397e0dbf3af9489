#!/bin/bash
# The decoder is another hand than the renderer's encoders: nothing under sim/prnstream includes a
# header of driver/ or platform/gdi, and prndecode links neither.
set -u
root=$(realpath "$1"); build=$(realpath "$2"); prndecode=$(realpath "$3")
fail=0
bad() { echo "FAILED: $*"; fail=1; }

# Every header of those trees, by the name an include would give it (the path under include/,
# or the file name for a quoted include).
cd "$root"
mapfile -t theirs < <(find driver platform/gdi -type f \( -name '*.h' -o -name '*.hpp' \) 2>/dev/null |
    sed -E 's|.*/include/||')
mapfile -t ours < <(grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' sim/prnstream |
    sed -E 's/.*[<"]([^>"]+)[>"]/\1/' | sort -u)
[ ${#ours[@]} -gt 0 ] || bad "no includes found under sim/prnstream"
for inc in "${ours[@]}"; do
    case "$inc" in *driver/*|*gdi/*|quorvel/driver/*|quorvel/render/*) bad "sim/prnstream includes $inc";; esac
    for h in "${theirs[@]}"; do
        [ "$inc" = "$h" ] && bad "sim/prnstream includes $inc, a header of driver/ or platform/gdi"
    done
done

# What the build reads to make prndecode (sources, the headers they included, objects, libraries).
if [ -f "$build/build.ninja" ]; then
    target=$(realpath --relative-to="$build" "$prndecode")
    inputs=$(ninja -C "$build" -t inputs "$target") || bad "ninja cannot list the inputs of $target"
    [ -n "$inputs" ] || bad "no inputs listed for $target"
    while IFS= read -r f; do
        case "$f" in
            "$root"/driver/*|"$root"/platform/gdi/*|driver/*|platform/gdi/*) bad "prndecode is built from $f";;
        esac
    done <<< "$inputs"
else
    echo "no build.ninja in $build: the link inputs are not listed"
fi
needed=$(readelf -d "$prndecode" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
    for theirs_lib in $(find "$build/driver" "$build/platform/gdi" -name 'lib*.so*' 2>/dev/null); do
        [ "$lib" = "$(basename "$theirs_lib")" ] && bad "prndecode needs $lib"
    done
    case "$lib" in libquorvel_gdi*|libkel*|libquorvel_description*) bad "prndecode needs $lib";; esac
done
if nm -C "$prndecode" | grep -qE 'quorvel::(desc|gdi|render)::'; then bad "prndecode holds symbols of the driver or the graphics engine"; fi

[ $fail = 0 ] && echo "sim/prnstream stands alone: ${#ours[@]} includes, none of driver/ or platform/gdi"
exit $fail
