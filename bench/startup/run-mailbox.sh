#!/usr/bin/env bash
# Start-up figures with a stored session (under Xvfb, the scene graph backend zilo_mail chooses, or
# BACKEND=software|rhi; see bench/common/backend.sh): the reference service
# with the demo mailbox, gnome-keyring as the Secret Service, one real sign-in through a headless
# browser, then RUNS restarts of zilo_mail, each measured from process start to
#   - the first presented frame, and
#   - the mailbox route (the stored session read from the keychain and the account fetched);
# and the resident memory 2 s after a start. The service runs on free ports; the
# sign-in's fixed loopback ports are taken under /tmp/zilo-test-lock-zilo_sign_in_ports. bench/mailbox/run.sh measures the same start with a 10,000-message inbox
# until its first rows are drawn.
# Usage: bench/startup/run-mailbox.sh [RUNS]        (build first: scripts/build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${1:-10}
source "$root/bench/common/private_home.sh"
export BENCH_RUNS=$runs

exec 3>&1
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash -s <<'INNER'
set -euo pipefail
build=$BENCH_BUILD work=$BENCH_WORK
source "$BENCH_ROOT/bench/common/signed_in_session.sh"
now_ns() { date +%s%N; }

frames=(); routes=()
for i in $(seq 1 "$BENCH_RUNS"); do
  log=$work/run$i.log
  start=$(now_ns)
  ZILO_REPORT_FIRST_FRAME=1 ZILO_LAUNCH_EPOCH_NS=$start "$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
  app=$!
  wait_line "$log" 'location /mail' || { echo "run $i did not reach the mailbox" >&2; exit 1; }
  routes+=("$(( ($(now_ns) - start) / 1000000 ))")
  frames+=("$(sed -n 's/.*first frame after launch \([0-9.]*\) ms.*/\1/p' "$log")")
  "$build/tests/x11_close" "$(window)"; wait $app || true
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "median %.1f ms, min %.1f ms, max %.1f ms", m, v[1], v[NR]}'; }
echo "first frame (stored session, $BENCH_RUNS runs): $(median "${frames[@]}")" >&3
echo "mailbox route reached (stored session, $BENCH_RUNS runs, polled every 50 ms): $(median "${routes[@]}")" >&3

"$build/zilo_mail" "${APP_SERVICES[@]}" > "$work/rss.log" 2>&1 &
app=$!
sleep 2
awk '/^VmRSS/ { printf "resident memory 2 s after start (mailbox): %.1f MB\n", $2 / 1024 }' /proc/$app/status >&3
"$build/tests/x11_close" "$(window)"; wait $app || true
INNER
