#!/usr/bin/env bash
# Wall time of whole RUNTIME_VALIDATOR runs, the wait of the installer's step 7: each run on a fresh
# data and config folder, headless, release build. Prints every run and the median.
# Usage: bench/validator/run.sh [RUNS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
cmake --preset release -DZELVO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target RUNTIME_VALIDATOR ZELVO_Start -j "${JOBS:-2}" >/dev/null
exe=$PWD/build/release/app/launcher/RUNTIME_VALIDATOR
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=()
for i in $(seq 1 "$runs"); do
    run=$work/run-$i
    mkdir -p "$run/local" "$run/home" "$run/config"
    start=$(date +%s%N)
    env -i PATH=/usr/bin:/bin LOCALAPPDATA="$run/local" HOME="$run/home" XDG_CONFIG_HOME="$run/config" \
        QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: "$exe" >"$run/out.txt" 2>&1 || {
        cat "$run/out.txt"
        echo "run $i failed" >&2
        exit 1
    }
    end=$(date +%s%N)
    grep -q "^ZELVO FULL R41 VALIDATION: OK$" "$run/out.txt"
    ms=$(( (end - start) / 1000000 ))
    times+=("$ms")
    echo "run $i: $ms ms"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
echo "median of $runs: $median ms"
