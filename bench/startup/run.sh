#!/usr/bin/env bash
# Start-up figures of zilo_mail on this machine, software rendering under Xvfb:
#   - time from process start to the first presented frame (median, min, max over RUNS runs);
#   - resident memory 2 seconds after start.
# Usage: bench/startup/run.sh [RUNS]        (build first: scripts/build)
# Scenario "sign-in": no stored session. The mailbox scenario needs the reference service and a
# stored session and is run by bench/startup/run-mailbox.sh once both exist.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${1:-15}
exe="$build/zilo_mail"
[ -x "$exe" ] || { echo "build first: scripts/build" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QUICK_BACKEND=software DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb

xvfb-run -a -s "-screen 0 1920x1080x24" bash -s "$exe" "$runs" <<'INNER'
exe=$1; runs=$2
times=()
"$exe" --quit-after-first-frame >/dev/null 2>&1 || true   # warm the file cache once
for i in $(seq 1 "$runs"); do
  line=$(ZILO_REPORT_FIRST_FRAME=1 ZILO_LAUNCH_EPOCH_NS=$(date +%s%N) "$exe" --quit-after-first-frame 2>&1 |
         sed -n 's/.*first frame after launch \([0-9.]*\) ms.*/\1/p')
  times+=("$line")
done
printf '%s\n' "${times[@]}" | sort -n | awk -v runs="$runs" '
  { v[NR] = $1 }
  END {
    median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "first frame (sign-in screen, %d runs): median %.1f ms, min %.1f ms, max %.1f ms\n", NR, median, v[1], v[NR]
  }'

"$exe" >/dev/null 2>&1 &
pid=$!
sleep 2
rss=$(awk '/^VmRSS/ { print $2 }' /proc/$pid/status)
kill $pid; wait $pid 2>/dev/null || true
awk -v kb="$rss" 'BEGIN { printf "resident memory after 2 s: %.1f MB\n", kb / 1024 }'
INNER
