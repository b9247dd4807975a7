#!/usr/bin/env bash
# Puts the HTML view's renderings of the sample mails (written by tst_html_view into
# build/html-renders) next to headless Chromium's rendering of the same HTML at the same width,
# as build/html-renders/compare-<mail>-<width>.png (ours on the left). Chromium gets the view's
# base style (Noto Sans 16 px, black text, no body margin) so that differences are the engine's.
# Chromium may load nothing from the network (every host name fails to resolve), as the view
# loads no remote image by itself.
#
#   tests/qml/html/compare-with-chromium.sh        (run tst_html_view first; BUILD_DIR as elsewhere)
#   tests/qml/html/compare-with-chromium.sh RENDERS MAILS
#       another folder of <mail>-<width>.png pictures and the folder of their <mail>.html; for the
#       corpus of real-world mail (after tst_html_corpus):
#       tests/qml/html/compare-with-chromium.sh build/corpus-renders build/corpus/messages
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
renders=${1:-${BUILD_DIR:-$root/build}/html-renders}
mails=${2:-$here/mails}
[ -d "$renders" ] || { echo "no $renders: run tst_html_view (or tst_html_corpus) first" >&2; exit 1; }
[ -d "$mails" ] || { echo "no $mails" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
style='<style>html{font-family:"Noto Sans";font-size:16px;color:#000}body{margin:0}a{color:#0000ee}</style>'

for ours in "$renders"/*-*.png; do
  base=$(basename "$ours" .png)
  case "$base" in compare-*|chromium-*) continue ;; esac
  mail=${base%-*}
  width=${base##*-}
  src="$mails/$mail.html"
  [ -f "$src" ] || continue
  # The style goes after a doctype, so that the page keeps its rendering mode.
  python3 - "$src" "$tmp/$mail.html" "$style" <<'PY'
import re, sys
source = open(sys.argv[1], encoding="utf-8").read()
match = re.match(r"\s*<!doctype[^>]*>", source, re.I)
out = source[:match.end()] + sys.argv[3] + source[match.end():] if match else sys.argv[3] + source
open(sys.argv[2], "w", encoding="utf-8").write(out)
PY
  height=$(identify -format %h "$ours")
  # Designed mails are laid out at 600 and scaled down, as the view does for a narrow window.
  view_width=$width
  if [ "$mail" = newsletter ] && [ "$width" -lt 600 ]; then view_width=600; fi
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
    --host-resolver-rules="MAP * ~NOTFOUND" \
    --window-size="$view_width,$((height * view_width / width + 200))" \
    --screenshot="$tmp/chromium.png" "file://$tmp/$mail.html" >/dev/null 2>&1
  convert "$tmp/chromium.png" -resize "${width}x" -crop "${width}x${height}+0+0" +repage \
    "$renders/chromium-$base.png"
  montage "$ours" "$renders/chromium-$base.png" -tile 2x1 -geometry +6+6 -background '#c0392b' \
    "$renders/compare-$base.png" 2>/dev/null
  echo "$renders/compare-$base.png"
done
