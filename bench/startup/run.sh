#!/usr/bin/env bash
# Start-up figures of zilo_mail without a stored session, under Xvfb, for the scene graph backend
# zilo_mail chooses by itself (or BACKEND=software|rhi):
#   - time from process start to the first presented frame (the splash) and the processor time
#     used until then;
#   - time from process start until the sign-in screen is drawn;
#   - resident memory (RSS and PSS) 3 seconds after start;
#   - for comparison, when built (cmake --build build --target zilo_bench_floor), the first frame
#     of the smallest Qt Quick program: the part of start-up that is the toolkit's.
# Medians (with min and max) over RUNS runs.
# Usage: bench/startup/run.sh [RUNS]        (build first: scripts/build)
# The mailbox with a stored session: bench/startup/run-mailbox.sh, bench/mailbox/run.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${1:-15}
exe="$build/zilo_mail"
[ -x "$exe" ] || { echo "build first: scripts/build" >&2; exit 1; }
source "$root/bench/common/backend.sh"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb BENCH_ROOT=$root

echo "start-up without a stored session: backend $BACKEND, $runs runs"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -s "$exe" "$runs" "$build/bench/zilo_bench_floor" <<'INNER'
exe=$1; runs=$2; floor=$3
source "$BENCH_ROOT/bench/common/stats.sh"
log=$(mktemp)
"$exe" --quit-after-first-frame >/dev/null 2>&1 || true   # warm the file cache once
frames=(); cpu=(); signin=()
for i in $(seq 1 "$runs"); do
  ZILO_REPORT_FIRST_FRAME=1 ZILO_REPORT_DRAWN=1 ZILO_LAUNCH_EPOCH_NS=$(date +%s%N) "$exe" > "$log" 2>&1 &
  app=$!
  for _ in $(seq 1 1500); do grep -q 'drawn sign-in screen' "$log" && break; sleep 0.02; done
  kill $app; wait $app 2>/dev/null || true
  frames+=("$(sed -n 's/.*first frame after launch \([0-9.]*\) ms.*/\1/p' "$log")")
  cpu+=("$(sed -n 's/.*first frame after launch [0-9.]* ms (processor \([0-9.]*\) ms).*/\1/p' "$log")")
  signin+=("$(sed -n 's/.*drawn sign-in screen after launch \([0-9.]*\) ms.*/\1/p' "$log")")
done
rm -f "$log"
echo "first frame (splash):      $(stats "${frames[@]}") (processor: median $(median "${cpu[@]}") ms)"
echo "sign-in screen drawn:      $(stats "${signin[@]}")"
if [ -x "$floor" ]; then
  floors=(); floorcpu=()
  for i in $(seq 1 "$runs"); do
    line=$(ZILO_LAUNCH_EPOCH_NS=$(date +%s%N) timeout 20 "$floor" 2>&1)
    floors+=("$(printf '%s' "$line" | sed -n 's/.*first frame after launch \([0-9.]*\) ms.*/\1/p')")
    floorcpu+=("$(printf '%s' "$line" | sed -n 's/.*(processor \([0-9.]*\) ms).*/\1/p')")
  done
  echo "floor, a Qt Quick window with one rectangle: $(stats "${floors[@]}") (processor: median $(median "${floorcpu[@]}") ms)"
fi

"$exe" >/dev/null 2>&1 &
pid=$!
sleep 3
rss=$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/$pid/status)
pss=$(awk '/^Pss:/ { printf "%.1f", $2 / 1024 }' /proc/$pid/smaps_rollup)
kill $pid; wait $pid 2>/dev/null || true
echo "resident memory after 3 s: RSS $rss MB, PSS $pss MB"
INNER
