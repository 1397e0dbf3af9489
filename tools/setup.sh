#!/usr/bin/env bash
# Installs the Debian packages of tools/packages.txt (only when one is missing),
# then configures and builds a preset.   tools/setup.sh [PRESET [TARGET...]]
# Each step's time goes to stderr ("setup: STEP: wall, user and sys seconds"): the CPU
# time is what a quiet machine's run takes, spread over its cores.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-dev}; shift || true
timed() {
    local TIMEFORMAT="setup: $1: %1R s wall, %1U s user, %1S s sys"
    shift
    time "$@"
}

mapfile -t pkgs < <(grep -v -e '^#' -e '^[[:space:]]*$' "$root/tools/packages.txt")
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    timed packages "${sudo_cmd[@]}" apt-get update -q
    timed packages "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The locales the tests run programs under (a decimal comma, the Turkish i; tools/soak.sh
# --locale runs the whole suite under one), made from the sources of the locales package.
for loc in de_DE.UTF-8 tr_TR.UTF-8; do
    if ! locale -a 2>/dev/null | grep -qix "${loc%.UTF-8}.utf8"; then
        echo "setup: generating the locale $loc"
        "${sudo_cmd[@]}" localedef -i "${loc%.UTF-8}" -c -f UTF-8 "$loc"
    fi
done

cd "$root"
timed "configure $preset" cmake --preset "$preset" >/dev/null
if (($#)); then
    timed "build $preset $*" cmake --build --preset "$preset" --target "$@"
else
    timed "build $preset" cmake --build --preset "$preset"
fi
