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
source "$here/e2e-lib.sh"
app_window() { timeout 15 xdotool search --sync --onlyvisible --name '^zilo_mail$' 2>/dev/null | head -n 1; }
keychain_has_session() { secret-tool search --all user ziloid_session_v1 2>/dev/null | grep -q '^secret'; }
# A click at (x, y) of the app window (at 1280 x 720 the layout is fixed: the sidebar, the list
# panel from x 237, rows of 76 from y 119, the account button at the top right).
click_at() { xdotool mousemove --window "$window" "$1" "$2" click "${3:-1}"; sleep 0.4; }
row_y() { echo $((119 + 76 * $1 + 38)); }
# colours_below_rows <shot> <rows>: how many colours the list panel has below its row <rows> in
# the screenshot (the window at 10, 10; inside the panel's rounded corners, left of the scroll
# bar). One when nothing is drawn there.
colours_below_rows() {
  local top=$((10 + 119 + 76 * $2 + 6)) bottom=$((10 + 690))
  [ "$top" -lt "$bottom" ] || { echo 1; return; }
  convert "$artefacts/$1.png" -crop "360x$((bottom - top))+$((10 + 237 + 16))+$top" +repage -format '%k' info:
}
# inbox_json: the first three rows of the inbox as the service has them.
inbox_json() { curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages?folder=INBOX&limit=3"; }
# field <json> <row> <key>: a value of row 0, 1 or 2 of inbox_json.
field() {
  python3 -c 'import json, sys; v = json.loads(sys.argv[1])["messages"][int(sys.argv[2])][sys.argv[3]]
print(str(v).lower() if isinstance(v, bool) else v)' "$1" "$2" "$3"
}
folder_count() { grep "folders " "$1" | tail -n 1 | sed -n "s/.*[ ,]$2 \([0-9]*\/[0-9]*\).*/\1/p"; }

printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null

step "reference service with the demo mailbox"
start_devserver "$artefacts/devserver.log" --data "$work/devserver" --seed demo --messages 200 \
  --auto-approve demo@zilo.test --fault-control || fail "zilo-devserver did not start"

export QT_QUICK_BACKEND=software QT_LOGGING_RULES="zilo.router.debug=true;zilo.mailbox*.debug=true;zilo.shell.debug=true"
export ZILO_E2E_BROWSER_LOG=$artefacts/browser.log
source "$here/use-headless-browser.sh"

step "first start: sign-in screen"
"$build/zilo_mail" "${APP_SERVICES[@]}" > "$artefacts/app-first.log" 2>&1 &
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
wait_for "$artefacts/browser.log" "^open $ID_URL/oauth/authorize" 20 || fail "the browser was not opened"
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
ZILO_E2E_BROWSER_LOG=$artefacts/browser.log.second "$build/zilo_mail" "${APP_SERVICES[@]}" > "$artefacts/app-second.log" 2>&1 &
app=$!
pids+=($app)
wait_for "$artefacts/app-second.log" 'location /mail' 30 || fail "the stored session was not restored"
sleep 1
shot 04-restored
[ ! -s "$artefacts/browser.log.second" ] || fail "the browser was opened although a session was stored"
echo "restored without the browser"


step "mailbox: folders, paging, star, read mark and archive"
window=$(app_window)
[ -n "$window" ] || fail "no zilo_mail window after the restart"
log=$artefacts/app-second.log
token=$(api_token)
[ -n "$token" ] || fail "no token of our own for checking the service"
wait_for "$log" 'list INBOX 50 rows of 200' 20 || fail "the inbox's first page was not shown"
wait_for "$log" 'folders INBOX' 20 || fail "the folder list was not loaded"
shot 05-mailbox
# Open Sent from the sidebar, then go back to the inbox.
click_at 80 260
wait_for "$log" 'selected folder Sent' 10 || fail "choosing Sent in the sidebar did nothing"
wait_for "$log" 'list Sent ' 20 || fail "the Sent folder's rows were not loaded"
shot 06-sent
# What the user sees, not only what the log says: below Sent's last row the list is blank (the
# inbox's rows were once left drawn there, under Sent's).
sent_rows=$(sed -n 's/.*list Sent \([0-9]*\) rows.*/\1/p' "$log" | tail -n 1)
[ "$(colours_below_rows 06-sent "$sent_rows")" = 1 ] ||
  fail "something is drawn below Sent's $sent_rows rows (build/e2e-artefacts/06-sent.png)"
echo "Sent shows its $sent_rows rows and nothing below them"
click_at 80 134
wait_for "$log" 'selected folder INBOX' 10 || fail "choosing Inbox in the sidebar did nothing"
before=$(inbox_json)
uid0=$(field "$before" 0 uid); uid1=$(field "$before" 1 uid); uid2=$(field "$before" 2 uid)
seen1=$(field "$before" 1 seen)
[ "$(field "$before" 0 flagged)" = false ] || fail "the first row is starred already"
counts_before=$(folder_count "$log" INBOX)
# Star the first row from its context menu (second entry).
click_at 400 "$(row_y 0)" 3
xdotool key --window "$window" Down Down Return
sleep 1
# Toggle the read mark of the second row (first entry).
click_at 400 "$(row_y 1)" 3
xdotool key --window "$window" Down Return
sleep 1
shot 07-starred-and-marked
after=$(inbox_json)
[ "$(field "$after" 0 uid)" = "$uid0" ] && [ "$(field "$after" 0 flagged)" = true ] ||
  fail "the first row was not starred at the service"
[ "$(field "$after" 1 uid)" = "$uid1" ] && [ "$(field "$after" 1 seen)" != "$seen1" ] ||
  fail "the second row's read mark did not change at the service"
echo "starred $uid0; read mark of $uid1 now $(field "$after" 1 seen)"
# Archive the third row (third entry): it leaves the list and the sidebar's counts follow.
click_at 400 "$(row_y 2)" 3
xdotool key --window "$window" Down Down Down Return
wait_for "$log" 'folders INBOX [0-9]*/199' 20 || fail "the folder counts did not follow the archived message"
sleep 0.5
shot 08-archived
after=$(inbox_json)
python3 -c 'import json, sys; sys.exit(0 if any(m["uid"] == int(sys.argv[2]) for m in json.loads(sys.argv[1])["messages"]) else 1)' \
  "$(curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages?folder=INBOX&limit=10")" "$uid2" &&
  fail "the archived message is still in the inbox"
echo "archived $uid2; inbox counts $counts_before -> $(folder_count "$log" INBOX)"
# Scroll the inbox past three pages with the mouse wheel.
xdotool mousemove --window "$window" 430 400
for _ in $(seq 1 30); do
  grep -q 'list INBOX 199 rows of 199' "$log" && break
  xdotool click --repeat 40 --delay 5 5
  sleep 0.3
done
grep -q 'list INBOX 199 rows of 199' "$log" || fail "scrolling did not load every page of the inbox"
shot 09-inbox-scrolled
echo "scrolled through $(grep -c 'list INBOX' "$log") loads of the inbox"

source "$here/steps-shell.sh"
source "$here/steps-reader.sh"
source "$here/steps-compose.sh"
source "$here/steps-new-mail.sh"

step "sign out from the account menu"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# The account button at the top right opens its menu.
click_at 1180 30
shot 10-account-menu
# The menu's entries are "Settings" then "Sign out".
xdotool key --window "$window" Down
sleep 0.2
xdotool key --window "$window" Down
sleep 0.2
xdotool key --window "$window" Return
sleep 0.5
shot 11-sign-out-question
grep -q 'location /sign-in' "$artefacts/app-second.log" && fail "signed out before the question was answered"
keychain_has_session || fail "the session left the keychain before the question was answered"
# The question's "Sign out" button has the focus.
xdotool key --window "$window" space
wait_for "$artefacts/app-second.log" 'location /sign-in' 20 || fail "the sign-in page did not appear after signing out"
sleep 1
shot 12-signed-out
for _ in $(seq 1 25); do keychain_has_session || break; sleep 0.2; done
keychain_has_session && fail "the session is still in the keychain after signing out"
echo "signed out: the keychain holds no session"
"$build/tests/x11_close" "$window"
wait "$app" || true

echo
echo "e2e passed"
