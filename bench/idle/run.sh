#!/usr/bin/env bash
# An idle window costs nothing: the processor time of the whole zilo_mail process, and the frames
# it presents, over SECONDS (default 30) while nothing changes on screen, in four states:
#   inbox      the inbox shown, nothing open
#   message    the first message open in the reading pane
#   compose    a new message open in the reading pane
#   cursor     the same with the text cursor in its body, 10 s after the click (the cursor
#              blinks for 10 s after the last input)
#   settings   the settings page
#   checks     the inbox again, for CHECK_SECONDS (default 125: two background checks at the
#              one-minute interval); also each check's processor time on the window's thread,
#              and the check that brings a message delivered meanwhile
# Against zilo-devserver (demo mailbox, 300 messages) on free ports, with a
# session stored by one real sign-in (gnome-keyring, a headless browser), under Xvfb at 1280x800,
# the pointer outside the window. Each state is left alone for SETTLE seconds (default 3) first.
# A mail client stays open all day: the goal is at most 0.1% of a core and no frame.
#
# Usage: bench/idle/run.sh            (build first: scripts/build)
#   BACKEND=default|software|rhi   scene graph backend (default: what zilo_mail chooses)
#   SECONDS_IDLE=30 SETTLE=3 CHECK_SECONDS=125
#   SHOTS=<folder>                 a screenshot of each state goes there
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/bench/common/private_home.sh"
export BENCH_SECONDS=${SECONDS_IDLE:-30} BENCH_SETTLE=${SETTLE:-3} BENCH_CHECK_SECONDS=${CHECK_SECONDS:-125}

echo "idle: backend $BACKEND, ${BENCH_SECONDS} s per state, window 1280x720 on a 1280x800 screen"
exec 3>&1
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash -s <<'INNER'
set -euo pipefail
build=$BENCH_BUILD work=$BENCH_WORK
BENCH_MESSAGES=300 source "$BENCH_ROOT/bench/common/signed_in_session.sh"
# Processor time of the process so far (user + system, every thread), in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
frames() { grep -c '^zilo_mail: frame ' "$1" || true; }

log=$work/idle.log
QT_LOGGING_RULES="zilo.router.debug=true;zilo.mailbox.refresh.debug=true" \
ZILO_REPORT_DRAWN=1 ZILO_REPORT_FRAMES=1 "$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
app=$!
wait_line "$log" 'drawn first rows' || { echo "the inbox's rows were not drawn" >&2; cat "$log" >&2; exit 1; }
w=$(window)
xdotool windowfocus --sync "$w"
# The pointer rests below the window (it is 720 high at y 10), where nothing hovers.
xdotool mousemove 1270 790
hz=$(getconf CLK_TCK)
worst=0
# measure <state> [seconds]
measure() {
  sleep "$BENCH_SETTLE"
  local t0 f0 t1 f1 seconds=${2:-$BENCH_SECONDS}
  t0=$(ticks $app); f0=$(frames "$log")
  sleep "$seconds"
  t1=$(ticks $app); f1=$(frames "$log")
  kill -0 $app 2>/dev/null || { echo "zilo_mail ended during '$1'" >&2; cat "$log" >&2; exit 1; }
  local share
  share=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
  printf '%-10s processor %5s%% of a core (%d ms in %d s), frames presented %d (%d since start)\n' "$1" "$share" \
    $(( (t1 - t0) * 1000 / hz )) "$seconds" $((f1 - f0)) "$f1" >&3
  [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/idle-$1.png" 2>/dev/null || true
}

measure inbox
# A click on the first row opens it; the pointer then leaves the window again.
xdotool mousemove --window "$w" 430 150 click 1
sleep 1
xdotool mousemove 1270 790
measure message
xdotool key --window "$w" Escape
sleep 0.5
xdotool key --window "$w" c
sleep 1
measure compose
# The text cursor in the message's body, nothing typed: it blinks for 10 s after the last input
# (as desktop toolkits do), then stays shown without blinking.
xdotool mousemove --window "$w" 900 400 click 1
xdotool mousemove 1270 790
sleep 10
measure cursor
# Esc stores and closes the draft; the account menu's first entry is Settings.
xdotool key --window "$w" Escape
sleep 1
xdotool mousemove --window "$w" 1180 30 click 1
sleep 0.5
xdotool key --window "$w" Down Return
wait_line "$log" 'location /mail/settings' || { echo "the settings page did not open" >&2; exit 1; }
xdotool mousemove 1270 790
measure settings
# Back to the inbox, where the background checks find nothing new.
xdotool key --window "$w" Escape
wait_line "$log" 'location /mail$' || { echo "the mailbox did not come back" >&2; exit 1; }
xdotool mousemove 1270 790
checks_before=$(grep -c 'check done' "$log" || true)
measure checks "$BENCH_CHECK_SECONDS"
grep 'check done' "$log" | tail -n +$((checks_before + 1)) | sed 's/^/           /' >&3
# A message delivered to the inbox: the next check brings it (and draws its row).
mail=$(sed -n 's/^listening mail=\([^ ]*\) id=.*/\1/p' "$work/dev.log")
id=$(sed -n 's/^listening mail=[^ ]* id=\([^ ]*\).*/\1/p' "$work/dev.log")
verifier=$(head -c 48 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n')
challenge=$(printf %s "$verifier" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=\n')
code=$(curl -s -o /dev/null -w '%{redirect_url}' "$id/oauth/authorize?response_type=code&client_id=zilo-mail-desktop-0001&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&scope=openid&state=b&nonce=b&code_challenge=$challenge&code_challenge_method=S256" |
  sed -n 's/.*[?&]code=\([^&]*\).*/\1/p')
token=$(curl -s -d grant_type=authorization_code --data-urlencode "code=$code" \
  --data-urlencode "redirect_uri=http://127.0.0.1:53682/callback" -d client_id=zilo-mail-desktop-0001 \
  --data-urlencode "code_verifier=$verifier" "$id/oauth/token" | sed -n 's/.*"access_token" *: *"\([^"]*\)".*/\1/p')
checks_before=$(grep -c 'check done' "$log" || true)
curl -s -o /dev/null -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"to":["demo@zilo.test"],"subject":"New mail for the benchmark","text":"Hello"}' "$mail/api/v1/messages/send"
for _ in $(seq 1 90); do [ "$(grep -c 'check done' "$log" || true)" -gt "$checks_before" ] && break; sleep 1; done
echo "new mail  $(grep 'check done' "$log" | tail -n 1)" >&3
"$build/tests/x11_close" "$w"; wait $app || true
INNER
