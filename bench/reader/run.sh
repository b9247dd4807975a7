#!/usr/bin/env bash
# The reader's figures on this machine (offscreen, software rendering): frames and time until a
# message already fetched is shown again, and the resident memory the reader adds.
# Usage: bench/reader/run.sh [ROUNDS]    (BUILD_DIR defaults to build/, JOBS to 2)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build JOBS=${JOBS:-2} "$root/scripts/build" --target bench_reader >/dev/null
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software DBUS_SESSION_BUS_ADDRESS=disabled:
"$build/bench/bench_reader" "${1:-20}"
