#!/usr/bin/env bash
# Start-up and close timings of the player window (medians of 5 whole processes) on a private
# Xvfb display and a fresh data folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release -DZELVO_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release --target shell_bench >/dev/null
DATA="$(mktemp -d)"
trap 'rm -rf "$DATA"' EXIT
LOCALAPPDATA="$DATA" DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" ./build/release/bench/shell/shell_bench "${1:-5}"
