#!/usr/bin/env bash
# HTML view figures on this machine (offscreen, Noto Sans; the scene graph backend is the one
# zilo_mail chooses by itself, or BACKEND=software|rhi):
#   - bench_html_layout: parse + layout of a 100 KB designed newsletter (target < 20 ms), layout
#     alone, painting one 512-pixel tile;
#   - bench_html_scroll: resident memory while a very tall message (about 100,000 px) scrolls.
# Usage: bench/html/run.sh [PARAGRAPHS]    (BUILD_DIR defaults to build/, JOBS to 2)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build JOBS=${JOBS:-2} "$root/scripts/build" --target bench_html_layout bench_html_scroll >/dev/null
. "$root/bench/common/backend.sh"
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
"$build/bench/bench_html_layout" --benchmark_min_time=1
"$build/bench/bench_html_scroll" "${1:-1400}"
