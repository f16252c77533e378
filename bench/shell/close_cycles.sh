#!/usr/bin/env bash
# Open → a channel plays → Ctrl+Q cycles of the real player (default 100) on the demo data, under a
# private Xvfb display: crash reports and exit codes found, the slowest and the median close
# (Ctrl+Q to process gone), and the medians of start to first paint and to first video frame.
# Usage: bench/shell/close_cycles.sh [CYCLES]; BUILD=dev uses build/dev instead of the release build.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-release}"
if [ "$BUILD" = release ]; then
    cmake --preset release -DZELVO_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "build/$BUILD" -j2 --target close_cycles >/dev/null
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
scripts/make-demo "$WORK/local" >/dev/null
DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    "./build/$BUILD/bench/shell/close_cycles" "$WORK/local" "$WORK/run" "${1:-100}"
