#!/usr/bin/env bash
# Puts headless Chromium's rendering of each demo body beside the reader's, from what
# tst_reader_demo wrote into build/reader-screens: reader-<name>.html (its pictures in assets/) and
# reader-<name>-body-<width>.png, the whole body as the reader lays it out before scaling it to the
# page. Chromium lays the HTML out at the same width (the reader's page, 568 in the three-pane
# window and 368 at 400, or the mail's own width when it is wider) and the result is
# build/reader-screens/compare-reader-<name>-<width>.png, ours on the left.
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
  for width in 1280 400; do
    ours="$shots/$name-body-$width.png"
    [ -f "$ours" ] || continue
    read -r view height < <(identify -format '%w %h\n' "$ours")
    # Chromium reads the pictures beside the page, as the HTML names them.
    cp "$src" "$shots/.chromium-page.html"
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
      --allow-file-access-from-files --window-size="$view,$height" --screenshot="$tmp/chromium.png" \
      "file://$shots/.chromium-page.html" >/dev/null 2>&1
    rm -f "$shots/.chromium-page.html"
    cp "$tmp/chromium.png" "$shots/chromium-$name-$width.png"
    montage "$ours" "$shots/chromium-$name-$width.png" -tile 2x1 -geometry +6+6 -background '#c0392b' \
      "$shots/compare-$name-$width.png" 2>/dev/null
    echo "$shots/compare-$name-$width.png"
  done
done
