#!/bin/bash
# libkelrast.so calls nothing but the graphics engine: every undefined dynamic
# symbol is an export of libquorvel_gdi.so or on the allow-list, and the only
# symbol it defines is DrvEnableDriver.
set -u
lib=$1 gdi=$2 allow=$3
fail=0
exports=$(nm -D --defined-only "$gdi" | awk '{print $3}' | sort -u)
allowed=$(grep -v '^#' "$allow" | grep -v '^$' | sort -u)
while read -r sym; do
    name=${sym%%@*}
    if ! grep -qxF -- "$name" <<<"$exports" && ! grep -qxF -- "$name" <<<"$allowed"; then
        echo "not the engine's and not allowed: $sym"
        fail=1
    fi
done < <(nm -D -u "$lib" | awk '{print $2}')
defined=$(nm -D --defined-only "$lib" | awk '{print $3}')
if [ "$defined" != "DrvEnableDriver" ]; then
    echo "defines more than DrvEnableDriver:"
    echo "$defined"
    fail=1
fi
[ $fail = 0 ] && echo "ok: $(nm -D -u "$lib" | wc -l) undefined symbols, all the engine's or allowed"
exit $fail
