#!/usr/bin/env bash
# A long session in one process, under Xvfb: zilo_bench_soak (bench/soak/bench_soak.cpp) starts
# zilo-devserver on free ports with a 2,000-message inbox, opens 2,000 messages, scrolls 10,000
# rows, runs 200 searches and saves 100 drafts, and prints resident memory, file descriptors and
# threads after the warm-up (the first tenth) and at the end.
# Usage: bench/soak/run.sh [zilo_bench_soak options]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -x "$build/zilo-devserver" ] || { echo "build first: scripts/build" >&2; exit 1; }
cmake --build "$build" -j "${JOBS:-2}" --target zilo_bench_soak >/dev/null

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software}
export ZILO_DEVSERVER="$build/zilo-devserver"
xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/zilo_bench_soak" "$@" 2>&1 | grep -v '^zilo-devserver'
