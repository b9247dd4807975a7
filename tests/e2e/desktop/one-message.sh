#!/usr/bin/env bash
# One message looks the same wherever it shows: the real zilo_mail under Xvfb at 1280 wide against
# zilo-devserver, what the user is shown read as a screen reader reads it.
#   - a message is opened; it is starred from its row in the list (the star the pointer shows on
#     the row): the open reader's toolbar says "Remove star" at once, and the service has the star;
#   - the reader's toolbar takes the star away again: the row shows no star any more;
#   - a search finds another message; it is starred from its row in the results: the result row
#     shows its star, and the message opened from the results shows "Remove star" in the reader.
# Usage, on a private X server and session bus (ctest does this):
#   one-message.sh <build dir> <artefacts dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin "$1" "$2"
fail() {
  echo "one message FAILED: $*" >&2
  shown_texts "${app:-0}" > "$artefacts/one-message-texts.txt" 2>&1 || true
  import -window root "$artefacts/one-message-failed.png" 2>/dev/null || true
  exit 1
}
unset QT_QPA_PLATFORM QT_QUICK_BACKEND
printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
start_a11y_bus || fail "the accessibility bus did not start"
start_devserver "$artefacts/one-message-devserver.log" --data "$work/devserver" --seed demo --messages 60 \
  --auto-approve demo@zilo.test || fail "zilo-devserver did not start"
export ZILO_E2E_BROWSER_LOG=$artefacts/one-message-browser.log
: > "$ZILO_E2E_BROWSER_LOG"
source "$here/use-headless-browser.sh"

where() { /usr/bin/python3 "$here/screen_reader.py" where "$@"; }
press_in() { /usr/bin/python3 "$here/screen_reader.py" press-in "$@"; }
seen_in() { /usr/bin/python3 "$here/screen_reader.py" seen-in "$@"; }
# flagged <subject>: the service's star of the first inbox message with that subject.
flagged() {
  service_get "/messages?folder=INBOX&limit=60" | /usr/bin/python3 -c 'import json, sys
print(str(next(m["flagged"] for m in json.load(sys.stdin)["messages"] if m["subject"] == sys.argv[1])).lower())' "$1"
}
# hover <pid> <row text>: the pointer rests on the row (its star shows).
hover() {
  local at
  at=$(where "$1" "$2" 10) || return 1
  xdotool mousemove $at
  sleep 0.5
}

# Two plain subjects of unstarred inbox messages, unique in the inbox, that are not the first row
# (it may be opened by the mailbox itself) and not next to each other; a word of the second that
# search finds.
inbox=$(service_get "/messages?folder=INBOX&limit=60")
{ read -r first; read -r second; } < <(printf %s "$inbox" | /usr/bin/python3 -c 'import json, sys
rows = json.load(sys.stdin)["messages"]
subjects = [m["subject"] for m in rows]
ok = [i for i, m in enumerate(rows) if i > 0 and not m["flagged"] and len(m["subject"]) >= 6
      and subjects.count(m["subject"]) == 1
      and not any(m["subject"] in s and s != m["subject"] for s in subjects)
      and m["subject"].replace(" ", "").isascii() and m["subject"].replace(" ", "").isalnum()]
a = ok[0]; b = next(i for i in ok if i > a + 1)
print(rows[a]["subject"]); print(rows[b]["subject"])')
word=$(printf %s "$second" | tr ' ' '\n' | awk 'length($0) >= 5 { print; exit }')
[ -n "$first" ] && [ -n "$second" ] && [ -n "$word" ] || fail "no two plain unstarred subjects in the demo inbox"
echo "rows: '$first', '$second'; search word '$word'"

log=$artefacts/one-message-app.log
"$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
app=$!
pids+=($app)
press "$app" "Continue with ZILOID" 30 || fail "no sign-in button"
w=$(xdotool search --sync --onlyvisible --pid "$app" --name '^zilo_mail$' | head -n 1)
xdotool windowsize --sync "$w" 1280 800 2>/dev/null || xdotool windowsize "$w" 1280 800
xdotool windowmove "$w" 0 0

echo "== starred from its row, seen in the reader"
opened "$app" "$first" 60 || fail "the inbox does not show '$first'"
SR_WITHIN="Message actions" seen "$app" "Star" 15 || fail "the reader did not open '$first' with its star off"
hover "$app" "$first" || fail "no row '$first' to point at"
press_in "$app" "$first" "Star" 10 || fail "the row '$first' shows no star under the pointer"
SR_WITHIN="Message actions" seen "$app" "Remove star" 5 || fail "the reader's star did not follow the row's"
import -window root "$artefacts/one-message-1-row-star.png" 2>/dev/null || true
for _ in $(seq 1 50); do [ "$(flagged "$first")" = true ] && break; sleep 0.1; done
[ "$(flagged "$first")" = true ] || fail "the service has no star on '$first'"

echo "== the reader takes the star away, the row follows"
SR_WITHIN="Message actions" press "$app" "Remove star" 5 || fail "no 'Remove star' in the reader"
xdotool mousemove 1270 790; sleep 0.5  # the pointer leaves the row: only a starred row shows its star
SR_WITHIN="Message actions" seen "$app" "Star" 5 || fail "the reader's star did not go"
for _ in $(seq 1 30); do
  seen_in "$app" "$first" "Remove star" 0 2>/dev/null || break
  sleep 0.2
done
seen_in "$app" "$first" "Remove star" 0 2>/dev/null && fail "the row '$first' still shows its star"
for _ in $(seq 1 50); do [ "$(flagged "$first")" = false ] && break; sleep 0.1; done
[ "$(flagged "$first")" = false ] || fail "the service still has a star on '$first'"

echo "== starred in the search results, seen in the result row and the reader"
xdotool windowfocus --sync "$w" 2>/dev/null || true
xdotool key --window "$w" Escape; sleep 0.3
xdotool key --window "$w" slash; sleep 0.5
xdotool type --window "$w" --delay 30 "$word"
seen "$app" "result" 20 || fail "the search for '$word' shows no results label"
hover "$app" "$second" || fail "the results do not show '$second'"
press_in "$app" "$second" "Star" 10 || fail "the result row '$second' shows no star under the pointer"
xdotool mousemove 1270 790; sleep 0.5
seen_in "$app" "$second" "Remove star" 5 || fail "the result row '$second' does not show its star"
import -window root "$artefacts/one-message-2-result-star.png" 2>/dev/null || true
opened "$app" "$second" 10 || fail "no result row '$second' to open"
SR_WITHIN="Message actions" seen "$app" "Remove star" 15 || fail "the reader opened from the results has no star"
for _ in $(seq 1 50); do [ "$(flagged "$second")" = true ] && break; sleep 0.1; done
[ "$(flagged "$second")" = true ] || fail "the service has no star on '$second'"

echo "one message passed"
