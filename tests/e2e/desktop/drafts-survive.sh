#!/usr/bin/env bash
# What was typed survives the end of the process, however it comes: the real zilo_mail under Xvfb
# against zilo-devserver, with a keyring and the accessibility bus (what the user is shown is read
# the way a screen reader reads it):
#   - killed (SIGKILL) while a draft is typed: once the draft pause has passed ("Draft saved"
#     shown) more is typed and the process killed at once; the service holds the text up to the
#     pause, and after a restart the Drafts folder shows it;
#   - ended by the session (SIGTERM, as at log-out) right after typing: the draft is stored first,
#     the process ends with 0 within the draft close guard's bound;
#   - SIGTERM with nothing to store ends with 0 at once; a second SIGTERM while the first close is
#     held by a draft save that cannot finish (the service does not answer) ends the process then.
# Usage, on a private X server and session bus (ctest does this):
#   drafts-survive.sh <build dir> <artefacts dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin "$1" "$2"
fail() { echo "drafts survive FAILED: $*" >&2; shown_texts "${app:-0}" > "$artefacts/drafts-last-texts.txt" 2>&1 || true; exit 1; }
unset QT_QPA_PLATFORM QT_QUICK_BACKEND
export QT_LOGGING_RULES="zilo.router.debug=true"
printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
start_a11y_bus || fail "the accessibility bus did not start"
start_devserver "$artefacts/drafts-devserver.log" --data "$work/devserver" --seed demo --messages 120 \
  --auto-approve demo@zilo.test --fault-control || fail "zilo-devserver did not start"
export ZILO_E2E_BROWSER_LOG=$artefacts/drafts-browser.log
: > "$ZILO_E2E_BROWSER_LOG"
source "$here/use-headless-browser.sh"

now_ms() { date +%s%3N; }
# start_app <log>: zilo_mail started; app is its pid, w its window once shown.
start_app() {
  "$build/zilo_mail" "${APP_SERVICES[@]}" > "$1" 2>&1 &
  app=$!
  pids+=($app)
  w=""
  for _ in $(seq 1 300); do
    w=$(xdotool search --onlyvisible --pid "$app" --name '^zilo_mail$' 2>/dev/null | head -n 1 || true)
    [ -n "$w" ] && break
    sleep 0.05
  done
  [ -n "$w" ] || fail "no window"
}
# compose <to> <subject>: a new message in the reading pane (the "c" key), To and Subject typed
# (the form takes no focus when it opens: clicks put it in the rows, at 1280 x 720).
compose() {
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  # A row clicked (the keys go to the mailbox, not to wherever the focus was), its message closed.
  xdotool mousemove --window "$w" 400 400 click 1; sleep 0.5
  xdotool key --window "$w" Escape c
  seen "$app" "New message" 10 || fail "compose did not open"
  xdotool mousemove --window "$w" 900 185 click 1; sleep 0.3
  xdotool type --window "$w" --delay 30 "$1"
  xdotool key --window "$w" Tab; sleep 0.3  # leaves the field: its suggestions close
  xdotool mousemove --window "$w" 900 229 click 1; sleep 0.3
  xdotool type --window "$w" --delay 30 "$2"
}
# drafts_json: the Drafts folder as the service has it.
drafts_json() { service_get "/messages?folder=Drafts&limit=200"; }
# ended_within <seconds>: the program has ended within that time; sets code.
ended_within() {
  local deadline=$(( $(now_ms) + $1 * 1000 ))
  while kill -0 "$app" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
  code=0; wait "$app" || code=$?
}

echo "== sign in once (the session goes to the keyring)"
start_app "$artefacts/drafts-sign-in.log"
press "$app" "Continue with ZILOID" 30 || fail "no sign-in button"
wait_for "$artefacts/drafts-sign-in.log" 'location /mail' 60 || fail "sign-in did not reach the mailbox"
seen "$app" "Inbox" 30 || fail "the mailbox is not shown"

id=$RANDOM
echo "== SIGKILL while a draft is typed"
compose "sam@zilo.test" "Killed draft $id before"
seen "$app" "Draft saved" 15 || fail "the draft pause passed without 'Draft saved'"
drafts=$(drafts_json); printf %s "$drafts" | grep -q "\"Killed draft $id before\"" || fail "'Draft saved' is shown but the service has no such draft: ${drafts:0:600}"
xdotool type --window "$w" --delay 30 " and after"
kill -KILL "$app"
ended_within 5 || fail "SIGKILL did not end the program"
echo "killed with code $code"
drafts=$(drafts_json)
printf %s "$drafts" | grep -q "\"Killed draft $id before\"" || fail "the draft typed before the pause is not on the service"
if printf %s "$drafts" | grep -q "Killed draft $id before and"; then fail "text typed after the kill's pause reached the service?"; fi
[ "$(printf %s "$drafts" | grep -o "Killed draft $id" | wc -l)" -eq 1 ] || fail "the killed draft is on the service more than once"

echo "== restart: the Drafts folder shows it"
start_app "$artefacts/drafts-restart.log"
seen "$app" "Inbox" 30 || fail "the mailbox is not shown after the restart"
press "$app" "Drafts" 10 || fail "no Drafts folder"
seen "$app" "Killed draft $id before" 15 || fail "the Drafts folder does not show the draft"
import -window root "$artefacts/drafts-restart.png" 2>/dev/null || true

echo "== SIGTERM right after typing: stored first"
compose "sam@zilo.test" "Ended session $id"
signalled=$(now_ms)
kill -TERM "$app"
ended_within 10 || fail "SIGTERM: the program was still running 10 s later"
[ "$code" -eq 0 ] || fail "SIGTERM: exit code $code"
echo "SIGTERM: ended with 0, $(( $(now_ms) - signalled )) ms after the signal"
grep -q "signal 15: closing the window" "$artefacts/drafts-restart.log" || fail "SIGTERM was not handled as a close"
drafts_json | grep -q "\"Ended session $id\"" || fail "SIGTERM: the draft typed before it is not on the service"

echo "== SIGTERM with nothing to store"
start_app "$artefacts/drafts-term-idle.log"
seen "$app" "Inbox" 30 || fail "the mailbox is not shown"
signalled=$(now_ms)
kill -TERM "$app"
ended_within 5 || fail "SIGTERM with nothing to store: still running 5 s later"
[ "$code" -eq 0 ] || fail "SIGTERM with nothing to store: exit code $code"
echo "SIGTERM with nothing to store: ended with 0, $(( $(now_ms) - signalled )) ms after the signal"

echo "== a second SIGTERM while the draft save hangs ends the process at once"
start_app "$artefacts/drafts-term-twice.log"
seen "$app" "Inbox" 30 || fail "the mailbox is not shown"
curl -s -X POST "$MAIL_URL/_dev/settings" -H 'Content-Type: application/json' -d '{"latencyMs": 30000}' >/dev/null
compose "sam@zilo.test" "Twice $id"
kill -TERM "$app"; sleep 1
kill -0 "$app" 2>/dev/null || fail "the first SIGTERM did not wait for the draft save"
signalled=$(now_ms)
kill -TERM "$app"
ended_within 2 || fail "a second SIGTERM did not end the program"
[ "$code" -eq 143 ] || fail "a second SIGTERM: exit code $code, expected 143"
echo "second SIGTERM: ended with 143, $(( $(now_ms) - signalled )) ms after it"
curl -s -X POST "$MAIL_URL/_dev/settings" -H 'Content-Type: application/json' -d '{"latencyMs": 0}' >/dev/null

echo "drafts survive passed"
