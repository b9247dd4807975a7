#!/usr/bin/env bash
# Puts headless Chromium's rendering of each demo body (reader-<name>.html, written by
# tst_reader_demo into build/reader-screens) beside the reader's screenshot of it, as
# build/reader-screens/compare-reader-<name>-light-<width>.png (ours on the left). Chromium lays
# the HTML out at the width of the reader's page (568 in the three-pane window, 368 at 400), or at
# the mail's own width when it is wider, as the reader does before scaling down.
#
#   tests/qml/mailbox/compare-reader-with-chromium.sh     (run tst_reader_demo first)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
shots=${BUILD_DIR:-$root/build}/reader-screens
[ -d "$shots" ] || { echo "run tst_reader_demo first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for src in "$shots"/reader-*.html; do
  name=$(basename "$src" .html)
  declared=$(grep -o 'width="[0-9]*"' "$src" | head -n 1 | tr -dc 0-9 || true)
  for width in 1280 400; do
    ours="$shots/$name-light-$width.png"
    [ -f "$ours" ] || continue
    page=$([ "$width" = 1280 ] && echo 568 || echo 368)
    view=$page
    if [ -n "$declared" ] && [ "$declared" -gt "$page" ]; then view=$declared; fi
    cp "$src" "$tmp/mail.html"
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
      --window-size="$view,2400" --screenshot="$tmp/chromium.png" "file://$tmp/mail.html" >/dev/null 2>&1
    convert "$tmp/chromium.png" -resize "${page}x" "$shots/chromium-$name-$width.png"
    montage "$ours" "$shots/chromium-$name-$width.png" -tile 2x1 -geometry +6+6 -background '#c0392b' \
      "$shots/compare-$name-light-$width.png" 2>/dev/null
    echo "$shots/compare-$name-light-$width.png"
  done
done
