#!/usr/bin/env bash
# Search on the real mailbox screen, under Xvfb: zilo_bench_search (bench/search/bench_search.cpp)
# starts zilo-devserver with the demo mailbox on free ports and measures (1) a search answer's
# arrival to the frame that shows it and (2) typing into the search field while every answer of
# the service is delayed.
# Usage: bench/search/run.sh
#   BACKEND=default|software|rhi   scene graph backend (default: what zilo_mail chooses)
#   SIZE=1280x800                   window size
#   LATENCY=1500                    delay of every answer while typing, ms
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -x "$build/zilo-devserver" ] || { echo "build first: scripts/build" >&2; exit 1; }
cmake --build "$build" -j "${JOBS:-2}" --target zilo_bench_search >/dev/null
source "$root/bench/common/backend.sh"
size=${SIZE:-1280x800}

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb ZILO_DEVSERVER="$build/zilo-devserver"

echo "search, backend $BACKEND, window $size:"
xvfb-run -a -s "-screen 0 ${size}x24" "$build/bench/zilo_bench_search" --size "$size" \
  --latency "${LATENCY:-1500}" 2>&1 | grep -v '^zilo-devserver' | sed 's/^/  /'
