#!/usr/bin/env bash
# A close request is honoured whenever it comes: the real zilo_mail under Xvfb against
# zilo-devserver, its window asked to close the way a window manager asks (WM_DELETE_WINDOW)
#   - with a stored session, at 0.1, 0.5, 1, 2 and 5 s after the start (each ROUNDS times,
#     default 3): during start-up, while the session is read, the mailbox loads, and shown;
#   - without a session, on the sign-in screen and while a sign-in waits for the browser;
#   - with a new message typed in the reading pane: the draft reaches the service first;
#   - the same two by Ctrl+Q (the text field holding the focus must not keep it): the same close.
# Each must end the process with exit code 0 within the draft close guard's bound (8 s) and a
# little more. Usage, on a private X server and session bus with a keyring (ctest does this):
#   close-requests.sh <build dir> <artefacts dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin "$1" "$2"
rounds=${ROUNDS:-3}
fail() { echo "close requests FAILED: $*" >&2; exit 1; }
unset QT_QPA_PLATFORM QT_QUICK_BACKEND
export QT_LOGGING_RULES="zilo.router.debug=true"
printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null

start_devserver "$artefacts/close-devserver.log" --data "$work/devserver" --seed demo --messages 300 \
  --auto-approve demo@zilo.test --fault-control || fail "zilo-devserver did not start"
export ZILO_E2E_BROWSER_LOG=$artefacts/close-browser.log
: > "$ZILO_E2E_BROWSER_LOG"
source "$here/use-headless-browser.sh"

# start_app <log>: starts zilo_mail; sets app (its pid) and started (its start in ms).
now_ms() { date +%s%3N; }
start_app() {
  started=$(now_ms)
  "$build/zilo_mail" "${APP_SERVICES[@]}" > "$1" 2>&1 &
  app=$!
  pids+=($app)
}
# The program's visible window, as soon as it exists.
app_window() {
  local w=""
  for _ in $(seq 1 200); do
    w=$(xdotool search --onlyvisible --pid "$app" --name '^zilo_mail$' 2>/dev/null | head -n 1 || true)
    [ -n "$w" ] && break
    sleep 0.02
  done
  echo "$w"
}
# start_at_sign_in <log>: starts zilo_mail without a session and waits for the sign-in screen;
# sets w (its window).
start_at_sign_in() {
  start_app "$1"
  w=$(app_window); [ -n "$w" ] || fail "no window"
  wait_for "$1" 'location /sign-in' 30 || fail "the sign-in screen did not appear"
}
# press_continue: "Continue with ZILOID" from the keyboard (Tab reaches it first).
press_continue() {
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key --window "$w" Tab; sleep 0.3; xdotool key --window "$w" space
}
# close_and_expect <what> <window> [ctrl+q]: asks the window to close (or presses Ctrl+Q in it);
# the process must end with 0 within 10 s. A request that a program ignores is not repeated: one
# request must do.
close_and_expect() {
  local closed code=0
  if [ "${3:-}" = ctrl+q ]; then
    xdotool windowfocus --sync "$2" 2>/dev/null || true
    xdotool key ctrl+q
  else
    "$build/tests/x11_close" "$2"
  fi
  closed=$(now_ms)
  for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then
    import -window root "$artefacts/close-ignored.png" 2>/dev/null || true
    kill "$app"
    fail "$1: the program was still running 10 s after its window was asked to close"
  fi
  wait "$app" || code=$?
  [ "$code" -eq 0 ] || fail "$1: exit code $code after the close request"
  echo "$1: ended with 0, $(( $(now_ms) - closed )) ms after the request"
}

echo "== without a session: the sign-in screen"
start_at_sign_in "$artefacts/close-signin.log"
close_and_expect "sign-in screen" "$w"

echo "== without a session: Ctrl+Q on the sign-in screen"
start_at_sign_in "$artefacts/close-signin-ctrl-q.log"
close_and_expect "Ctrl+Q on the sign-in screen" "$w" ctrl+q

echo "== without a session: while the sign-in waits for the browser"
start_at_sign_in "$artefacts/close-signing-in.log"
# The service holds each answer for 4 s (the browser's sign-in page among them), so that the
# request comes while the sign-in waits for the browser however fast the browser comes back
# otherwise (a sign-in that ends first stores a session, and the next start skips the sign-in
# screen). The setting's own answer comes after those 4 s too.
dev_setting '{"latencyMs": 4000}'
press_continue
sleep 0.3
close_and_expect "sign-in under way" "$w"
grep -q 'location /mail' "$artefacts/close-signing-in.log" && fail "the sign-in ended before the close request"
dev_setting '{"latencyMs": 0}'
# That browser still follows the redirect to the loopback callback: let it finish before the next
# program listens there.
wait_for "$ZILO_E2E_BROWSER_LOG" 'chromium exited' 60 || fail "the browser did not finish"

echo "== one sign-in, so that a session is stored"
start_at_sign_in "$artefacts/close-first-sign-in.log"
press_continue
wait_for "$artefacts/close-first-sign-in.log" 'location /mail' 60 || fail "sign-in did not reach the mailbox"
sleep 1
close_and_expect "mailbox after sign-in" "$w"

for round in $(seq 1 "$rounds"); do
  for delay in 0.1 0.5 1 2 5; do
    echo "== stored session, close at $delay s (round $round)"
    start_app "$artefacts/close-$delay-$round.log"
    w=$(app_window); [ -n "$w" ] || fail "no window"
    wait_ms=$(awk -v d="$delay" -v s="$started" -v n="$(now_ms)" 'BEGIN { w = s + d * 1000 - n; print (w > 0 ? w : 0) }')
    sleep "$(awk -v w="$wait_ms" 'BEGIN { printf "%.3f", w / 1000 }')"
    close_and_expect "close at $delay s (sent at $(( $(now_ms) - started )) ms)" "$w"
  done
done

# draft_then_close <name> [ctrl+q]: a new message typed in the reading pane, then the window
# closed (or Ctrl+Q pressed with the focus in the To field) before the draft's pause: the draft
# must be on the service when the program has ended.
draft_then_close() {
  start_app "$artefacts/close-$1.log"
  w=$(app_window); [ -n "$w" ] || fail "no window"
  wait_for "$artefacts/close-$1.log" 'location /mail' 30 || fail "the mailbox did not appear"
  sleep 1.5
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key --window "$w" c
  sleep 1
  subject="Closing with a draft $RANDOM"
  # The form opens without taking the focus: clicks put it in the Subject row, then the To row
  # (at 1280 x 720 in the reading pane; the To field's suggestions open below it).
  xdotool mousemove --window "$w" 900 229 click 1
  sleep 0.3
  xdotool type --window "$w" --delay 30 "$subject"
  xdotool mousemove --window "$w" 900 185 click 1
  sleep 0.3
  xdotool type --window "$w" --delay 30 "sam@zilo.test"
  import -window root "$artefacts/close-$1.png" 2>/dev/null || true
  close_and_expect "$1" "$w" "${2:-}"
  # The service has the draft (asked through a sign-in of our own).
  token=$(api_token)
  curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages?folder=Drafts&limit=200" |
    grep -q "$subject" || fail "$1: the draft typed before the close is not on the service"
  echo "$1: the draft is on the service"
}

echo "== a new message typed, closed before the draft pause"
draft_then_close draft
echo "== a new message typed, Ctrl+Q before the draft pause"
draft_then_close draft-ctrl-q ctrl+q

echo "close requests passed"
