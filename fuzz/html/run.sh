#!/usr/bin/env bash
# Builds the HTML engine's fuzz targets (clang, libFuzzer, ASan, UBSan) and runs one.
#
#   fuzz/html/run.sh [SECONDS]    (default 300)
#   TARGET=guard fuzz/html/run.sh [SECONDS]   the checks alone (default: document, the whole engine)
#
# Build folder: $BUILD_DIR/fuzz-html (BUILD_DIR defaults to build/). The working corpus lives there,
# seeded from fuzz/html/seeds and the sample mails of the tests. Inputs that crash, leak through
# a sanitizer or run longer than the time limit are kept in fuzz/html/crashes/ (turn each into a
# regression test, then delete it). JOBS sets the build's parallelism (default 2).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-300}
target=${TARGET:-document}
build=${BUILD_DIR:-$root/build}/fuzz-html
corpus=$build/corpus-$target
crashes=$here/crashes
mkdir -p "$build" "$corpus" "$crashes"

if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "${JOBS:-2}"

cp -n "$here"/seeds/* "$corpus"/ 2>/dev/null || true
cp -n "$root"/tests/qml/html/mails/*.html "$corpus"/ 2>/dev/null || true

export QT_QPA_PLATFORM=offscreen
# Qt and fontconfig keep caches for the whole process, which the leak checker would report.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1
exec "$build/fuzz_html_$target" "$corpus" \
  -dict="$here/html.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$crashes/$target-" -print_final_stats=1
