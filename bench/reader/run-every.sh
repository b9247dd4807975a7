#!/usr/bin/env bash
# Every message of the demo mailbox and of the HTML mail corpus opened in the reader, one by one,
# against zilo-devserver on free ports: the longest stretch of window-thread work of each first
# opening (and the slowest messages by name), and the frame each next message opened with J is
# shown in. Offscreen, with the scene graph backend zilo_mail chooses by itself (BACKEND=software
# or rhi picks one instead). The corpus is fetched first (tests/corpus/fetch-corpus.py, cached in
# build/corpus; ZILO_CORPUS_DIR elsewhere); without it only the demo mailbox is opened.
# Usage: bench/reader/run-every.sh    (BUILD_DIR defaults to build/, JOBS to 2; MESSAGES: inbox size)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build JOBS=${JOBS:-2} "$root/scripts/build" --target bench_reader_every >/dev/null
corpus=${ZILO_CORPUS_DIR:-$build/corpus}
status=0
python3 "$root/tests/corpus/fetch-corpus.py" "$corpus" >/dev/null || status=$?
[ "$status" = 0 ] || echo "the corpus could not be fetched (exit $status): only the demo mailbox is opened" >&2
. "$root/bench/common/backend.sh"
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: ZILO_CORPUS_DIR=$corpus
export ZILO_DEVSERVER=${ZILO_DEVSERVER:-$build/zilo-devserver}
"$build/bench/bench_reader_every"
