#!/usr/bin/env bash
# The service goes away for half a minute and comes back while the user works: the real zilo_mail
# under Xvfb against zilo-devserver, what the user is shown read as a screen reader reads it.
# With the service's process gone (connections refused):
#   - opening a message shows the connection text with "Try again" in the reading pane;
#   - scrolling to the end of the list shows the text after the last row, with "Try again";
#   - a search shows the text with "Try again";
#   - a new message typed shows "Draft not saved";
#   - the program keeps answering throughout, and no failure signs the user out.
# The service started again on the same ports and data:
#   - the draft typed during the outage reaches the service by itself, once;
#   - the message that failed opens when opened again; the search's "Try again" shows results,
#     the list scrolled to its end again appends the next page, a message opened shows its text.
# The window closed (Ctrl+Q) while the service is away again and a draft holds changes: the program
# ends without waiting long, the draft is kept on this computer (a file only the user can read),
# and at the next start it reaches the service once and shows in Drafts; its file is gone.
# Usage, on a private X server and session bus (ctest does this):
#   service-outage.sh <build dir> <artefacts dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin "$1" "$2"
fail() {
  echo "service outage FAILED: $*" >&2
  shown_texts "${app:-0}" > "$artefacts/outage-last-texts.txt" 2>&1 || true
  import -window root "$artefacts/outage-failed.png" 2>/dev/null || true
  exit 1
}
unset QT_QPA_PLATFORM QT_QUICK_BACKEND
export QT_LOGGING_RULES="zilo.router.debug=true"
printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
start_a11y_bus || fail "the accessibility bus did not start"
start_devserver "$artefacts/outage-devserver.log" --data "$work/devserver" --seed demo --messages 120 \
  --auto-approve demo@zilo.test --fault-control || fail "zilo-devserver did not start"
service_pid=${pids[-1]}
mail_port=${MAIL_URL##*:}
id_port=${ID_URL##*:}
export ZILO_E2E_BROWSER_LOG=$artefacts/outage-browser.log
: > "$ZILO_E2E_BROWSER_LOG"
source "$here/use-headless-browser.sh"
offline="No connection. Check your network."

# What the service holds, asked before the outage: two subjects of the inbox's first rows, and a
# word of the first that search finds.
inbox=$(service_get "/messages?folder=INBOX&limit=60")
# subject_from <n> [skip]: the first plain subject among the inbox's rows from n on, after skipping
# that many such subjects.
subject_from() { plain_subjects "$inbox" "$1" | sed -n "$((${2:-0} + 1))p"; }
# The second is not next to the first: the reader lays out the rows next to the open one ahead
# of time, and the outage must meet a message that has not been fetched.
first=$(subject_from 0); second=$(subject_from 0 3)
word=$(printf %s "$first" | tr -c 'A-Za-z\n' ' ' | tr ' ' '\n' | awk 'length($0) >= 5 { print; exit }')
[ -n "$word" ] || fail "no word to search for in '$first'"
echo "rows: '$first', '$second'; search word '$word'"

log=$artefacts/outage-app.log
"$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
app=$!
pids+=($app)
press "$app" "Continue with ZILOID" 30 || fail "no sign-in button"
wait_for "$log" 'location /mail' 60 || fail "sign-in did not reach the mailbox"
w=$(xdotool search --onlyvisible --pid "$app" --name '^zilo_mail$' | head -n 1)
opened "$app" "$first" 30 || fail "the inbox does not show '$first'"
seen "$app" "Reply" 15 || fail "the first message did not open"

echo "== the service goes away"
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true
down=$SECONDS

echo "-- a message opened"
opened "$app" "$second" 10 || fail "no row '$second'"
seen "$app" "$offline" 20 || fail "opening a message: no connection text"
seen "$app" "Try again" 5 || fail "opening a message: no Try again"
import -window root "$artefacts/outage-1-reader.png" 2>/dev/null || true
xdotool windowfocus --sync "$w" 2>/dev/null || true
xdotool key --window "$w" Escape
gone "$app" "$offline" 10 || fail "the reader's error stayed after Escape"

echo "-- paging to the end of the list"
xdotool mousemove --window "$w" 400 400
for _ in $(seq 1 40); do xdotool click --repeat 5 --delay 20 5; done
SR_WITHIN=Messages seen "$app" "$offline" 20 || fail "paging: no connection text after the last row"
SR_WITHIN=Messages seen "$app" "Try again" 5 || fail "paging: no Try again after the last row"
import -window root "$artefacts/outage-2-paging.png" 2>/dev/null || true

echo "-- a search"
xdotool key --window "$w" slash; sleep 0.5
xdotool type --window "$w" --delay 30 "$word"
shown_times "$app" "$offline" 1 20 || fail "searching: no connection text in place of the results"
SR_WITHIN=Messages gone "$app" "$offline" 5 || fail "searching: the folder list is still shown"
seen "$app" "Try again" 5 || fail "searching: no Try again"
import -window root "$artefacts/outage-3-search.png" 2>/dev/null || true

echo "-- a new message typed"
open_compose || fail "compose did not open"
subject="Written offline $RANDOM"
xdotool mousemove --window "$w" 900 185 click 1; sleep 0.3
xdotool type --window "$w" --delay 30 "sam@zilo.test"
xdotool key --window "$w" Tab; sleep 0.3  # leaves the field: its suggestions close
xdotool mousemove --window "$w" 900 229 click 1; sleep 0.3
xdotool type --window "$w" --delay 30 "$subject"
seen "$app" "Draft not saved" 15 || fail "composing: no 'Draft not saved'"
import -window root "$artefacts/outage-4-compose.png" 2>/dev/null || true

# The rest of the half minute: the program still answers (the screen reader reads it).
while [ $((SECONDS - down)) -lt 30 ]; do
  seen "$app" "Draft not saved" 5 || fail "the program stopped answering during the outage"
  sleep 2
done
if grep -q 'location /sign-in' <(sed -n '/location \/mail/,$p' "$log"); then fail "a network failure signed the user out"; fi
kill -0 "$app" || fail "the program ended during the outage"

echo "== the service is back after $((SECONDS - down)) s"
"$build/zilo-devserver" --mail-port "$mail_port" --id-port "$id_port" --data "$work/devserver" \
  --auto-approve demo@zilo.test --fault-control > "$artefacts/outage-devserver-2.log" 2>&1 &
pids+=($!)
wait_for "$artefacts/outage-devserver-2.log" '^listening mail=' 60 || fail "zilo-devserver did not start again"
back=$SECONDS

echo "-- the draft reaches the service by itself"
seen "$app" "Draft saved" 90 || fail "the draft was not saved once the service was back"
echo "draft saved $((SECONDS - back)) s after the service came back"
drafts=$(service_get "/messages?folder=Drafts&limit=200")
[ "$(printf %s "$drafts" | grep -o "$subject" | wc -l)" -eq 1 ] || fail "the draft typed offline is not on the service exactly once"

echo "-- the search's Try again"
xdotool key --window "$w" Escape; sleep 0.5
gone "$app" "New message" 10 || fail "the compose pane did not close"
xdotool key --window "$w" slash; sleep 0.5
xdotool key --window "$w" ctrl+a
xdotool type --window "$w" --delay 30 "$word"
press "$app" "Try again" 20 || fail "no Try again for the search"
opened "$app" "$first" 20 || fail "the search did not recover: '$first' not among the results"
gone "$app" "$offline" 5 || fail "the search's error stayed"

echo "-- the list, scrolled to its end again"
xdotool key --window "$w" ctrl+a BackSpace Escape; sleep 0.5
xdotool mousemove --window "$w" 400 400
for _ in $(seq 1 40); do xdotool click --repeat 5 --delay 20 5; done
SR_WITHIN=Messages gone "$app" "$offline" 20 || fail "the list's error stayed after scrolling to its end"
# If the page's answer is still on its way, its Try again (or the next scroll) brings it.
SR_WITHIN=Messages press "$app" "Try again" 2 2>/dev/null || true
seen "$app" "1–120 of 120" 20 || fail "the next pages did not come (the list's range is not 1–120 of 120)"
opened "$app" ", read" 10 || fail "no row to open at the end of the list"
seen "$app" "Reply" 15 || fail "a message at the end of the list did not open"
gone "$app" "$offline" 5 || fail "a connection text is still shown"
if grep -q 'location /sign-in' <(sed -n '/location \/mail/,$p' "$log"); then fail "the user was signed out"; fi

echo "-- the message that failed to open, opened again"
xdotool mousemove --window "$w" 400 400
for _ in $(seq 1 40); do xdotool click --repeat 5 --delay 20 4; done
opened "$app" "$second" 20 || fail "no row '$second'"
seen "$app" "Reply" 15 || fail "the message that failed during the outage did not open when opened again"
gone "$app" "$offline" 5 || fail "the reader's old failure is still shown"
import -window root "$artefacts/outage-5-recovered.png" 2>/dev/null || true

echo "== the window closed while the service is away"
service_pid=${pids[-1]}
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true
xdotool windowfocus --sync "$w" 2>/dev/null || true
open_compose || fail "compose did not open"
closed_subject="Closed offline $RANDOM"
xdotool mousemove --window "$w" 900 229 click 1; sleep 0.3
xdotool type --window "$w" --delay 30 "$closed_subject"
seen "$app" "Draft not saved" 15 || fail "composing: no 'Draft not saved'"
closing=$SECONDS
xdotool windowfocus --sync "$w" 2>/dev/null || true
xdotool key ctrl+q
for _ in $(seq 1 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not end within 15 s of Ctrl+Q"
wait "$app" || fail "the program ended with a failure"
echo "closed $((SECONDS - closing)) s after Ctrl+Q"
kept_root=$XDG_DATA_HOME/zilo-mail/unsent-drafts
kept=$(find "$kept_root" -type f -name '*.json' 2>/dev/null)
[ "$(printf '%s\n' "$kept" | grep -c .)" -eq 1 ] || fail "not one kept draft under $kept_root: $kept"
grep -q "$closed_subject" "$kept" || fail "the kept draft does not hold what was typed"
[ "$(stat -c %a "$kept")" = 600 ] || fail "the kept draft can be read by others ($(stat -c %a "$kept"))"
[ "$(stat -c %a "$(dirname "$kept")")" = 700 ] || fail "the kept draft's folder is open to others"

echo "-- the next start, with the service back"
"$build/zilo-devserver" --mail-port "$mail_port" --id-port "$id_port" --data "$work/devserver" \
  --auto-approve demo@zilo.test --fault-control > "$artefacts/outage-devserver-3.log" 2>&1 &
pids+=($!)
wait_for "$artefacts/outage-devserver-3.log" '^listening mail=' 60 || fail "zilo-devserver did not start again"
log=$artefacts/outage-app-2.log
"$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
app=$!
pids+=($app)
wait_for "$log" 'location /mail' 60 || fail "the stored session did not reach the mailbox"
for _ in $(seq 1 100); do [ -z "$(find "$kept_root" -type f 2>/dev/null)" ] && break; sleep 0.2; done
[ -z "$(find "$kept_root" -type f 2>/dev/null)" ] || fail "the kept draft is still on this computer after the start"
drafts=$(service_get "/messages?folder=Drafts&limit=200")
[ "$(printf %s "$drafts" | grep -o "$closed_subject" | wc -l)" -eq 1 ] || fail "the kept draft is not on the service exactly once"
press "$app" "Drafts" 20 || fail "no Drafts folder to press"
seen "$app" "$closed_subject" 20 || fail "Drafts does not show the kept draft"
import -window root "$artefacts/outage-6-kept-draft.png" 2>/dev/null || true

echo "service outage passed"
