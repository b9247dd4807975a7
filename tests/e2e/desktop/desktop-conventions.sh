#!/usr/bin/env bash
# The desktop's conventions, with the real zilo_mail under Xvfb pointed at a reference service on
# free ports (--mail-service, --identity-provider):
#   - a second start brings the running window to the front (above another window) and ends
#     with 0, and no second window appears (who gets the keyboard focus is the window manager's
#     choice; without one the X server refuses a focus change older than the last one);
#   - the window moved and resized, then Ctrl+Q: the program ends with 0; the next start opens
#     the window where and as large as it was left;
#   - a wrong command line ends with 2 before any window.
# Usage, on a private X server and session bus (ctest does this):
#   desktop-conventions.sh <build dir> <artefacts dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin "$1" "$2"
fail() { echo "desktop conventions FAILED: $*" >&2; import -window root "$artefacts/conventions-failed.png" 2>/dev/null || true; exit 1; }
unset QT_QPA_PLATFORM
export QT_QUICK_BACKEND=software QT_LOGGING_RULES="zilo.router.debug=true"
printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null

start_devserver "$artefacts/conventions-devserver.log" --data "$work/devserver" --seed none ||
  fail "zilo-devserver did not start"

# start_app <log>: zilo_mail against that service, waited for until its sign-in screen is shown;
# sets app (its pid) and w (its window).
start_app() {
  "$build/zilo_mail" "${APP_SERVICES[@]}" > "$1" 2>&1 &
  app=$!
  pids+=($app)
  wait_for "$1" 'location /sign-in' 30 || fail "the sign-in screen did not appear ($1)"
  w=$(timeout 15 xdotool search --sync --onlyvisible --pid "$app" --name '^zilo_mail$' | head -n 1)
  [ -n "$w" ] || fail "no window"
  sleep 0.5
}
geometry() {  # geometry <window>: "x y width height"
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print x, y, w, h}'
}
# ends_with <what> <code>: the program (app) ends within 10 s with that exit code.
ends_with() {
  local code=0
  for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "$1: the program is still running"
  wait "$app" || code=$?
  [ "$code" -eq "$2" ] || fail "$1: exit code $code, expected $2"
  echo "$1: ended with $code"
}
# top_window_of <windows...>: which of the given windows is highest in the stacking order
# (xwininfo lists the root's children from the top down).
top_window_of() {
  local id candidate
  for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    for candidate in "$@"; do
      if [ "$((id))" -eq "$((candidate))" ]; then echo "$candidate"; return; fi
    done
  done
}

echo "== a wrong command line"
for args in "--bogus" "--mail-service http://mail.example.com" "--identity-provider https://id.example.com/path"; do
  code=0
  # shellcheck disable=SC2086
  "$build/zilo_mail" $args > "$work/wrong.log" 2>&1 || code=$?
  [ "$code" -eq 2 ] || fail "'$args' ended with $code, expected 2"
  grep -q '^zilo_mail: ' "$work/wrong.log" || fail "'$args' gave no message"
  echo "'$args': 2, $(cat "$work/wrong.log")"
done

echo "== first start"
start_app "$artefacts/conventions-first.log"
[ "$(geometry "$w")" = "10 10 1280 720" ] || fail "the first window is at '$(geometry "$w")', expected '10 10 1280 720'"
first=$app
first_window=$w

echo "== a second start brings the first window to the front"
other_program_window 1400x900+0+0 || fail "no other window"
sleep 0.5
xwininfo -root -children > "$artefacts/conventions-stack-before.txt"
[ "$(top_window_of "$first_window" "$other_window")" = "$other_window" ] || fail "the other window is not on top (app $first_window, other $other_window)"
"$build/zilo_mail" "${APP_SERVICES[@]}" > "$artefacts/conventions-second.log" 2>&1 &
app=$!
ends_with "second start" 0
grep -q 'already running' "$artefacts/conventions-second.log" || fail "the second start did not say why it ended"
sleep 0.5
import -window root "$artefacts/conventions-raised.png" 2>/dev/null || true
kill -0 "$first" || fail "the first program ended"
[ "$(top_window_of "$first_window" "$other_window")" = "$first_window" ] || fail "the first window was not raised"
[ "$(xdotool search --onlyvisible --name '^zilo_mail$' | wc -l)" -eq 1 ] || fail "a second window appeared"
echo "the running window is on top, and alone"
kill "$other" 2>/dev/null || true

echo "== moved and resized, then Ctrl+Q"
app=$first
xdotool windowmove --sync "$first_window" 140 90
xdotool windowsize --sync "$first_window" 1000 680
sleep 0.5
[ "$(geometry "$first_window")" = "140 90 1000 680" ] || fail "the window did not move: '$(geometry "$first_window")'"
xdotool windowfocus --sync "$first_window" 2>/dev/null || true
xdotool key ctrl+q
ends_with "Ctrl+Q" 0

echo "== the next start opens where the window was left"
start_app "$artefacts/conventions-third.log"
[ "$(geometry "$w")" = "140 90 1000 680" ] || fail "the window opened at '$(geometry "$w")', expected '140 90 1000 680'"
echo "the window opened at 140, 90, 1000 x 680"
xdotool windowfocus --sync "$w" 2>/dev/null || true
xdotool key ctrl+q
ends_with "Ctrl+Q again" 0

echo "desktop conventions passed"
