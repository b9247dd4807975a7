#!/usr/bin/env bash
# The "system browser" of the end-to-end test: headless Chromium loads the URL it is given
# (following redirects, as a user's browser would) and its final page goes to a log.
# ZILO_E2E_BROWSER_LOG names the log; every URL opened is appended to it (query left out).
set -u
# The browser is a program of its own: a library preloaded into the program that opened it (the
# moved clock of the token test) is not its business.
unset LD_PRELOAD FAKETIME_TIMESTAMP_FILE FAKETIME_NO_CACHE FAKETIME_DONT_FAKE_MONOTONIC
url=$1
log=${ZILO_E2E_BROWSER_LOG:-/dev/null}
printf 'open %s\n' "${url%%\?*}" >> "$log"
profile=$(mktemp -d)
(
  timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --dump-dom "$url" > "$profile/page.html" 2>/dev/null
  printf 'chromium exited %s, final page: %s\n' "$?" "$(tr -s ' \n' ' ' < "$profile/page.html" | sed 's/<[^>]*>/ /g' | tr -s ' ' | head -c 200)" >> "$log"
  rm -rf "$profile"
) &
exit 0
