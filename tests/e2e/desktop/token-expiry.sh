#!/usr/bin/env bash
# Access tokens that expire every few seconds, a clock that jumps, a session revoked on the
# service: the real zilo_mail under Xvfb against zilo-devserver (its request log read afterwards),
# what the user is shown read as a screen reader reads it.
#   - Tokens live 63 s, so the program takes each as expired 3 s after it came (it refreshes a
#     minute early): for TOKEN_SESSION_SECONDS (default 600, ten minutes) the user opens messages, scrolls,
#     searches and writes drafts. No failure text is ever shown, the user stays signed in, the
#     service refused no request (no 401) and no refresh (requests that go out together share
#     one refresh: the service rotates refresh tokens, so a second refresh with the same token
#     would be refused and sign the user out).
#   - The machine "sleeps" two hours (the program's clock, through libfaketime, and the service's
#     clock jump together): the next action refreshes first, nothing is refused.
#   - Every session of the account revoked on the service while a draft is open: the next request
#     ends on the sign-in screen with "Your session expired. Sign in again.", and the keyring
#     holds no session any more. What was typed after the last save is kept on this computer and
#     reaches the service, in the same draft, once the user signs in again.
# Usage, on a private X server and session bus (ctest does this):
#   token-expiry.sh <build dir> <artefacts dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin "$1" "$2"
fail() {
  echo "token expiry FAILED: $*" >&2
  shown_texts "${app:-0}" > "$artefacts/tokens-last-texts.txt" 2>&1 || true
  import -window root "$artefacts/tokens-failed.png" 2>/dev/null || true
  exit 1
}
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -f "$faketime_lib" ] || fail "libfaketime is not installed (scripts/install-deps)"
unset QT_QPA_PLATFORM QT_QUICK_BACKEND
export QT_LOGGING_RULES="zilo.router.debug=true"
printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
start_a11y_bus || fail "the accessibility bus did not start"
service_log=$artefacts/tokens-devserver.log
start_devserver "$service_log" --data "$work/devserver" --seed demo --messages 120 \
  --auto-approve demo@zilo.test --fault-control --log --token-lifetime 63 || fail "zilo-devserver did not start"
export ZILO_E2E_BROWSER_LOG=$artefacts/tokens-browser.log
: > "$ZILO_E2E_BROWSER_LOG"
source "$here/use-headless-browser.sh"
failure_texts='Something went wrong|No connection|took too long|Sign in again|Draft not saved'
no_failure_shown() {
  local texts
  texts=$(shown_texts "$app")
  if printf '%s\n' "$texts" | grep -E -q "$failure_texts"; then
    fail "$1: the user is shown: $(printf '%s\n' "$texts" | grep -E "$failure_texts" | head -n 1)"
  fi
}
# requests_since <line>: the service's log from that line on.
requests_since() { tail -n +"$1" "$service_log" | grep -E '^(GET|POST|PUT|DELETE|PATCH) ' | grep -v ' /_dev/' || true; }
log_lines() { wc -l < "$service_log"; }

inbox=$(service_get "/messages?folder=INBOX&limit=40")
subjects=$(plain_subjects "$inbox" 0 30)

# The program's clock: the offset in this file, read at every look at the clock; the monotonic
# clock (its timers) is left alone, as after a real suspend.
clock_file=$work/clock
echo "+0" > "$clock_file"
log=$artefacts/tokens-app.log
LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE=$clock_file FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 \
  "$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
app=$!
pids+=($app)
press "$app" "Continue with ZILOID" 30 || fail "no sign-in button"
wait_for "$log" 'location /mail' 60 || fail "sign-in did not reach the mailbox"
w=$(xdotool search --onlyvisible --pid "$app" --name '^zilo_mail$' | head -n 1)
seen "$app" "Inbox" 30 || fail "the mailbox is not shown"
start_line=$(log_lines)

echo "== tokens expiring every few seconds, for ${TOKEN_SESSION_SECONDS:-600} s"
began=$SECONDS
round=0
while [ $((SECONDS - began)) -lt "${TOKEN_SESSION_SECONDS:-600}" ]; do
  round=$((round + 1))
  subject=$(printf '%s\n' "$subjects" | sed -n "$(( (round - 1) % 4 + 1 ))p")  # among the rows in sight
  opened "$app" "$subject" 15 || fail "round $round: no row '$subject'"
  seen "$app" "Reply" 15 || fail "round $round: the message did not open"
  sleep 3.5  # the token is past its early expiry again
  xdotool mousemove --window "$w" 400 400
  xdotool click --repeat 15 --delay 20 5
  sleep 1
  case $((round % 3)) in
    1)
      xdotool windowfocus --sync "$w" 2>/dev/null || true
      xdotool key --window "$w" slash; sleep 0.3
      word=$(printf %s "$subject" | tr -c 'A-Za-z\n' ' ' | tr ' ' '\n' | awk 'length($0) >= 4 { print; exit }')
      xdotool type --window "$w" --delay 30 "${word:-the}"
      sleep 3
      no_failure_shown "round $round, search"
      xdotool key --window "$w" ctrl+a BackSpace Escape; sleep 0.5
      ;;
    2)
      xdotool windowfocus --sync "$w" 2>/dev/null || true
      open_compose || fail "round $round: compose did not open"
      xdotool mousemove --window "$w" 900 229 click 1; sleep 0.3
      xdotool type --window "$w" --delay 30 "Token round $round"
      seen "$app" "Draft saved" 15 || fail "round $round: the draft was not saved"
      xdotool key --window "$w" Escape; sleep 0.5
      ;;
  esac
  no_failure_shown "round $round"
  xdotool mousemove --window "$w" 400 400
  xdotool click --repeat 15 --delay 20 4
done
requests=$(requests_since "$start_line")
refreshes=$(printf '%s\n' "$requests" | grep -c '^POST /oauth/token 200' || true)
refused_refreshes=$(printf '%s\n' "$requests" | grep -c '^POST /oauth/token 4' || true)
refused=$(printf '%s\n' "$requests" | grep -c '^[A-Z]* /api/v1[^ ]* 401' || true)
served=$(printf '%s\n' "$requests" | grep -c '^[A-Z]* /api/v1[^ ]* 2' || true)
echo "$round rounds: $served requests served, $refreshes refreshes, $refused refused with 401, $refused_refreshes refreshes refused"
[ "$refreshes" -ge 5 ] || fail "only $refreshes refreshes: the tokens did not expire as set"
[ "$refused_refreshes" -eq 0 ] || fail "$refused_refreshes refreshes were refused (two refreshes with one refresh token?)"
[ "$refused" -eq 0 ] || fail "$refused requests were refused with 401"
grep -q 'location /sign-in' <(sed -n '/location \/mail/,$p' "$log") && fail "the user was signed out"

echo "== the machine sleeps two hours"
xdotool key --window "$w" Escape; sleep 0.5
dev_setting '{"tokenLifetime": 3600}'
# A refresh under the new lifetime: the token the program holds now is good for an hour.
sleep 4
opened "$app" "$(printf '%s\n' "$subjects" | sed -n 2p)" 15 || fail "no row to open"
seen "$app" "Reply" 15 || fail "the message did not open"
sleep 2
jump_line=$(log_lines)
echo "+7200" > "$clock_file"
dev_setting '{"advanceClockSeconds": 7200}'
# Ctrl+R in the mailbox: the list asks the service again.
xdotool windowfocus --sync "$w" 2>/dev/null || true
xdotool key --window "$w" Escape ctrl+r
for _ in $(seq 1 50); do
  requests_since "$((jump_line + 1))" | grep -q '^GET /api/v1/messages' && break
  sleep 0.2
done
sleep 1
no_failure_shown "after the clock jump"
after=$(requests_since "$((jump_line + 1))")
printf '%s\n' "$after" | head -n 5
[ "$(printf '%s\n' "$after" | head -n 1)" = "POST /oauth/token 200" ] ||
  fail "the first request after the jump was not a refresh: $(printf '%s\n' "$after" | head -n 1)"
printf '%s\n' "$after" | grep -q ' 401' && fail "a request after the jump was refused with 401"

echo "== the session revoked on the service while a draft is open"
open_compose || fail "compose did not open"
xdotool mousemove --window "$w" 900 229 click 1; sleep 0.3
xdotool type --window "$w" --delay 30 "Before the revocation"
seen "$app" "Draft saved" 15 || fail "the draft was not saved"
curl -s -X POST "$MAIL_URL/_dev/settings" -H 'Content-Type: application/json' \
  -d '{"revokeSessionsOf": "demo@zilo.test"}' | grep -q '"revokedSessions": *[1-9]' || fail "no session was revoked"
xdotool type --window "$w" --delay 30 " and after"
seen "$app" "Your session expired. Sign in again." 20 || fail "no sign-in screen with its notice"
seen "$app" "Continue with ZILOID" 5 || fail "not the sign-in screen"
if secret-tool search --all user ziloid_session_v1 2>/dev/null | grep -q '^secret'; then
  fail "the revoked session is still in the keyring"
fi
import -window root "$artefacts/tokens-revoked.png" 2>/dev/null || true
kept_root=$XDG_DATA_HOME/zilo-mail/unsent-drafts
grep -rq "Before the revocation and after" "$kept_root" 2>/dev/null || fail "the changes typed after the last save were not kept"

echo "-- signed in again: the kept changes reach the draft"
press "$app" "Continue with ZILOID" 10 || fail "no sign-in button"
seen "$app" "Inbox" 30 || fail "the second sign-in did not reach the mailbox"
for _ in $(seq 1 100); do [ -z "$(find "$kept_root" -type f 2>/dev/null)" ] && break; sleep 0.2; done
[ -z "$(find "$kept_root" -type f 2>/dev/null)" ] || fail "the kept draft is still on this computer"
SERVICE_TOKEN=
drafts=$(service_get "/messages?folder=Drafts&limit=200")
[ "$(printf %s "$drafts" | grep -o 'Before the revocation and after' | wc -l)" -eq 1 ] ||
  fail "the draft with the kept changes is not on the service exactly once"
printf %s "$drafts" | grep -q '"Before the revocation"' && fail "the draft's older copy is still on the service"

echo "token expiry passed"
