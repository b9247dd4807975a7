#!/usr/bin/env bash
# Scrolling through 10,000 loaded rows of the real mailbox screen, under Xvfb, for each window
# size given (default 1280x800 and 2560x1440): zilo_bench_scroll (bench/scroll/bench_scroll.cpp)
# starts zilo-devserver on free ports, loads every page of the inbox and scrolls 40 px per frame.
# Usage: bench/scroll/run.sh [WxH ...]
#   BACKEND=default|software|rhi   scene graph backend (default: what zilo_mail chooses)
#   FRAMES=1000                     frames measured per size
#   ROWS=10000                      messages in the inbox, all loaded
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -x "$build/zilo-devserver" ] || { echo "build first: scripts/build" >&2; exit 1; }
if [ ! -x "$build/bench/zilo_bench_scroll" ]; then
  cmake --build "$build" -j "${JOBS:-2}" --target zilo_bench_scroll >/dev/null
fi
source "$root/bench/common/backend.sh"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1280x800 2560x1440)

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb ZILO_DEVSERVER="$build/zilo-devserver"

for size in "${sizes[@]}"; do
  echo "scrolling, backend $BACKEND, window $size:"
  xvfb-run -a -s "-screen 0 ${size}x24" "$build/bench/zilo_bench_scroll" --size "$size" \
    --rows "${ROWS:-10000}" --frames "${FRAMES:-1000}" 2>&1 | grep -v '^zilo-devserver' | sed 's/^/  /'
done
