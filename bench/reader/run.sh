#!/usr/bin/env bash
# The reader's figures on this machine: frames and time until a message already fetched is shown
# again, and the resident memory the reader adds. Offscreen, with the scene graph backend zilo_mail
# chooses by itself (BACKEND=software or rhi picks one instead).
# Usage: bench/reader/run.sh [ROUNDS]    (BUILD_DIR defaults to build/, JOBS to 2)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build JOBS=${JOBS:-2} "$root/scripts/build" --target bench_reader >/dev/null
. "$root/bench/common/backend.sh"
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
"$build/bench/bench_reader" "${1:-20}"
