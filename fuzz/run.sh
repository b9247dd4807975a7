#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) into
# fuzz/build and runs each of them for its share of a time budget.
#
#   fuzz/run.sh [SECONDS]          every target, SECONDS in all (default 300), split evenly
#   FUZZ_TARGETS="a b" fuzz/run.sh  only those targets
#   FUZZ_BUILD_ONLY=1 fuzz/run.sh   build, run nothing
#   FUZZ_TIMEOUT=60 fuzz/run.sh     seconds one input may take before it counts as a hang (20)
#
# Seeds come from fuzz/corpus/<target>/ (committed); what a run learns goes to
# fuzz/runs/<target>/ (kept between runs, not committed). A crash, leak or sanitizer report is kept
# as fuzz/crashes/<target>-crash-<hash> (libFuzzer's own name), the run goes on with the next
# target, and the script exits with 1. Replay one with: fuzz/build/<target> <file> (the HTML
# engine's targets are in fuzz/build/html/).
# The executions of each target and in total are printed at the end and written to
# fuzz/runs/summary.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
budget=${1:-300}
build=${FUZZ_BUILD_DIR:-$here/build}

"$root/scripts/install-deps"

launcher=()
if command -v ccache >/dev/null; then
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$(dirname "$root");ccache")
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}"
fi
all_targets="$(sed -n 's/^zilo_fuzz_target(\([a-z_]*\) .*/\1/p' "$here/CMakeLists.txt") fuzz_html_document fuzz_html_guard"
targets=${FUZZ_TARGETS:-$all_targets}
# shellcheck disable=SC2086
cmake --build "$build" -j "${JOBS:-1}" --target $targets
[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

count=$(wc -w <<<"$targets")
share=$(( budget / count ))
[ "$share" -lt 1 ] && share=1
mkdir -p "$here/runs" "$here/crashes"
summary=$here/runs/summary.txt
: >"$summary"
status=0
total=0
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
for t in $targets; do
  work=$here/runs/$t
  seeds=$here/corpus/$t
  mkdir -p "$work" "$seeds"
  dict=()
  [ -f "$here/dict/$t.dict" ] && dict=(-dict="$here/dict/$t.dict")
  # The HTML engine's targets keep their seeds and dictionary in fuzz/html.
  # Their leak check stays off: Qt and fontconfig keep font caches for the whole process, which
  # the per-input leak check reports (fuzz/html/run.sh does the same).
  leaks=1
  case $t in
    fuzz_html_*) seeds=$here/html/seeds; dict=(-dict="$here/html/html.dict"); leaks=0 ;;
  esac
  binary=$build/$t
  [ -x "$binary" ] || binary=$build/html/$t
  log=$here/runs/$t.log
  echo "fuzz: $t for $share s" >&2
  rc=0
  ASAN_OPTIONS="detect_leaks=$leaks:allocator_may_return_null=1" "$binary" -max_total_time="$share" -timeout="${FUZZ_TIMEOUT:-20}" -rss_limit_mb=3072 -max_len="${FUZZ_MAX_LEN:-262144}" \
    -print_final_stats=1 -artifact_prefix="$here/crashes/$t-" "${dict[@]}" "$work" "$seeds" \
    >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  execs=${execs:-0}
  total=$((total + execs))
  if [ "$rc" -ne 0 ]; then
    status=1
    echo "$t: $execs executions, FAILED (exit $rc); see $log and fuzz/crashes/" | tee -a "$summary"
    grep -m3 -E 'ERROR: |runtime error|SUMMARY' "$log" >&2 || true
  else
    echo "$t: $execs executions, no crash" | tee -a "$summary"
  fi
done
echo "total: $total executions" | tee -a "$summary"
exit $status
