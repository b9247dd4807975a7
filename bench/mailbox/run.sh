#!/usr/bin/env bash
# The mailbox at start-up, as a user who signed in before sees it: zilo-devserver with a 10,000-
# message inbox (MESSAGES) on free ports, gnome-keyring as the Secret Service with
# a session stored by one real sign-in (through a headless browser), then RUNS starts of zilo_mail
# under Xvfb, each measured from process start to
#   - the first frame (the splash),
#   - the mailbox page drawn, and
#   - the first rows of the inbox drawn (ZILO_REPORT_DRAWN),
# and, 2 s after the rows are drawn, the resident memory (RSS and PSS) with the inbox shown, with
# what holds it in the last run (Qt's libraries, the application module, other libraries, mapped
# fonts, the heap and anonymous memory).
#
# Usage: bench/mailbox/run.sh [RUNS]             (build first: scripts/build)
#   BACKEND=default|software|rhi   scene graph backend (default: what zilo_mail chooses)
#   MESSAGES=10000                  messages in the inbox
#   SIZE=1280x800                   window size
#   DELAY_MS=0                      every answer of the service (mail and identity) delayed by this
#                                   many milliseconds after the sign-in (its fault controls), as a
#                                   distant service would be; the rows drawn first then come from
#                                   the local copy of the last session
# The service runs on free ports; the sign-in's fixed loopback ports are taken under the lock
# /tmp/zilo-test-lock-zilo_sign_in_ports (bench/common/sign_in_lock.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${1:-11}
messages=${MESSAGES:-10000}
size=${SIZE:-1280x800}
source "$root/bench/common/private_home.sh"
delay=${DELAY_MS:-0}
export BENCH_RUNS=$runs BENCH_MESSAGES=$messages BENCH_DELAY_MS=$delay

echo "mailbox start-up: backend $BACKEND, $messages messages, window $size, every answer delayed by $delay ms, $runs runs"
exec 3>&1
dbus-run-session -- xvfb-run -a -s "-screen 0 ${size}x24" bash -s <<'INNER'
set -euo pipefail
build=$BENCH_BUILD work=$BENCH_WORK
source "$BENCH_ROOT/bench/common/stats.sh"
source "$BENCH_ROOT/bench/common/signed_in_session.sh"
now_ns() { date +%s%N; }
ms_of() { sed -n "s/.*$2 after launch \([0-9.]*\) ms.*/\1/p" "$1" | head -n 1; }
cpu_of() { sed -n "s/.*$2 after launch [0-9.]* ms (processor \([0-9.]*\) ms).*/\1/p" "$1" | head -n 1; }

"$build/zilo_mail" "${APP_SERVICES[@]}" --quit-after-first-frame > /dev/null 2>&1 || true   # warm the file cache once
frames=(); shells=(); rows=(); rowcpu=(); rss=(); pss=()
for i in $(seq 1 "$BENCH_RUNS"); do
  log=$work/run$i.log
  ZILO_REPORT_FIRST_FRAME=1 ZILO_REPORT_DRAWN=1 ZILO_REPORT_STARTUP=1 ZILO_LAUNCH_EPOCH_NS=$(now_ns) "$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
  app=$!
  wait_line "$log" 'drawn first rows' || { echo "run $i did not draw the inbox's rows" >&2; cat "$log" >&2; exit 1; }
  frames+=("$(ms_of "$log" 'first frame')")
  shells+=("$(ms_of "$log" 'drawn mailbox')")
  rows+=("$(ms_of "$log" 'drawn first rows')")
  rowcpu+=("$(cpu_of "$log" 'drawn first rows')")
  sleep 2
  rss+=("$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/$app/status)")
  pss+=("$(awk '/^Pss:/ { printf "%.1f", $2 / 1024 }' /proc/$app/smaps_rollup)")
  # What holds the memory, by mapping (resident and proportional), from the last run.
  [ "$i" = "$BENCH_RUNS" ] && awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = $6; if (name == "") name = "[anonymous]"
      if (name ~ /libQt6/) kind = "Qt libraries"; else if (name ~ /\/app\.so$/) kind = "application module";
      else if (name ~ /\.(ttf|otf|ttc)$/) kind = "fonts (mapped files)"; else if (name ~ /\.so/) kind = "other libraries";
      else if (name == "[heap]" || name == "[anonymous]") kind = "heap and anonymous (objects, caches, images)";
      else kind = "other (" name ")" }
    /^Rss:/ { rss[kind] += $2; if (kind != "heap and anonymous (objects, caches, images)") { n = name; sub(/.*\//, "", n); lib[n] += $2 } }
    /^Pss:/ { pss[kind] += $2 }
    END { for (k in rss) if (rss[k] >= 512) printf "  %-48s RSS %6.1f MB  PSS %6.1f MB\n", k, rss[k] / 1024, pss[k] / 1024
          for (n in lib) if (lib[n] >= 1024) printf "    file %-42s RSS %6.1f MB\n", n, lib[n] / 1024 }
  ' /proc/$app/smaps | sort -t M -k2 > "$work/memory.txt"
  "$build/tests/x11_close" "$(window)"; wait $app || true
done
echo "first frame (splash):      $(stats "${frames[@]}")" >&3
echo "mailbox page drawn:        $(stats "${shells[@]}")" >&3
echo "first rows drawn:          $(stats "${rows[@]}") (processor: median $(median "${rowcpu[@]}") ms)" >&3
echo "resident memory, inbox shown (2 s after the rows): RSS median $(median "${rss[@]}") MB, PSS median $(median "${pss[@]}") MB" >&3
echo "where the time went (last run, ms since launch):" >&3
sed -n 's/^zilo_mail: \(startup .*\|drawn .*\|first frame after launch .*\)/  \1/p' "$work/run$BENCH_RUNS.log" >&3
echo "what holds it (last run):" >&3
cat "$work/memory.txt" >&3
INNER
