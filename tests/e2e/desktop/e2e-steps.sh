#!/usr/bin/env bash
# The steps of run-e2e.sh, inside the private D-Bus session and X server it sets up.
set -euo pipefail
build=$E2E_BUILD artefacts=$E2E_ARTEFACTS here=$E2E_HERE work=$E2E_WORK
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
fail() { echo "e2e FAILED: $*" >&2; exit 1; }
shot() { import -window root "$artefacts/$1.png" 2>/dev/null || echo "(no screenshot $1)"; }
# wait_for <file> <pattern> <seconds>
wait_for() {
  local deadline=$((SECONDS + $3))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
app_window() { timeout 15 xdotool search --sync --onlyvisible --name '^zilo_mail$' 2>/dev/null | head -n 1; }
keychain_has_session() { secret-tool search --all user ziloid_session_v1 2>/dev/null | grep -q '^secret'; }

printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null

step "reference service with the demo mailbox"
"$build/zilo-devserver" --data "$work/devserver" --seed demo --messages 80 \
  --auto-approve demo@zilo.test --mail-port 8470 --id-port 8471 > "$artefacts/devserver.log" 2>&1 &
pids+=($!)
wait_for "$artefacts/devserver.log" '^listening mail=' 90 || fail "zilo-devserver did not start"

export QT_QUICK_BACKEND=software QT_LOGGING_RULES="zilo.router.debug=true"
export ZILO_E2E_BROWSER_LOG=$artefacts/browser.log
source "$here/use-headless-browser.sh"

step "first start: sign-in screen"
"$build/zilo_mail" > "$artefacts/app-first.log" 2>&1 &
app=$!
pids+=($app)
wait_for "$artefacts/app-first.log" 'location /sign-in' 30 || fail "the sign-in screen did not appear"
window=$(app_window)
[ -n "$window" ] || fail "no zilo_mail window"
sleep 1
shot 01-sign-in
# Without a window manager the window stays where the program put it.
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print x, y, w, h}')
[ "$geometry" = "10 10 1280 720" ] || fail "window geometry is '$geometry', expected '10 10 1280 720'"
echo "window zilo_mail at (10, 10), 1280 x 720"

step "press Continue with ZILOID"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --window "$window" Tab
sleep 0.3
xdotool key --window "$window" space
wait_for "$artefacts/browser.log" '^open http://127.0.0.1:8471/oauth/authorize' 20 || fail "the browser was not opened"
sleep 0.5
shot 02-waiting-for-browser
wait_for "$artefacts/app-first.log" 'location /mail' 60 || fail "the mailbox route was not reached after sign-in"
sleep 1
shot 03-mailbox
keychain_has_session || fail "no session in the keychain after sign-in"
echo "session stored in the keychain"

step "close the window"
"$build/tests/x11_close" "$window"
for _ in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app" 2>/dev/null; then fail "the program did not end after its window was closed"; fi
code=0; wait "$app" || code=$?
[ "$code" -eq 0 ] || fail "the program exited with $code after its window was closed"
echo "exit code 0 after closing the window"

step "second start: restored from the keychain"
: > "$artefacts/browser.log.second"
ZILO_E2E_BROWSER_LOG=$artefacts/browser.log.second "$build/zilo_mail" > "$artefacts/app-second.log" 2>&1 &
app=$!
pids+=($app)
wait_for "$artefacts/app-second.log" 'location /mail' 30 || fail "the stored session was not restored"
sleep 1
shot 04-restored
[ ! -s "$artefacts/browser.log.second" ] || fail "the browser was opened although a session was stored"
echo "restored without the browser"

step "sign out from the account menu"
window=$(app_window)
[ -n "$window" ] || fail "no zilo_mail window after the restart"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# The account button is the first control on the mailbox page: Tab, then space opens its menu.
xdotool key --window "$window" Tab
sleep 0.3
xdotool key --window "$window" space
sleep 0.5
shot 05-account-menu
# The menu's entries are "Settings" then "Sign out".
xdotool key --window "$window" Down
sleep 0.2
xdotool key --window "$window" Down
sleep 0.2
xdotool key --window "$window" Return
sleep 0.5
shot 06-sign-out-question
grep -q 'location /sign-in' "$artefacts/app-second.log" && fail "signed out before the question was answered"
keychain_has_session || fail "the session left the keychain before the question was answered"
# The question's "Sign out" button has the focus.
xdotool key --window "$window" space
wait_for "$artefacts/app-second.log" 'location /sign-in' 20 || fail "the sign-in page did not appear after signing out"
sleep 1
shot 07-signed-out
for _ in $(seq 1 25); do keychain_has_session || break; sleep 0.2; done
keychain_has_session && fail "the session is still in the keychain after signing out"
echo "signed out: the keychain holds no session"
"$build/tests/x11_close" "$window"
wait "$app" || true

echo
echo "e2e passed"
