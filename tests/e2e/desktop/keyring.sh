#!/usr/bin/env bash
# The keyring absent, then there, then locked, then unlocked: the real zilo_mail under Xvfb against
# zilo-devserver, what the user is shown read as a screen reader reads it. The session bus is one
# that starts no service by itself, so the Secret Service is there only while this script runs one.
#   - No Secret Service at sign-in: the sign-in ends on the sign-in screen with "Something went
#     wrong. Please try again.", and no token is written anywhere else (no file under HOME holds
#     one).
#   - The keyring started, the same program signs in without a restart; the session is in it.
#   - A start with the keyring locked: the sign-in screen, and the stored session stays. The
#     keyring unlocked while the window is in the background: coming back to the window signs in
#     with the stored session, without a restart and without the browser.
#   - Tokens expire every few seconds (the service's token lifetime); the keyring locked while
#     the user reads: a refresh that cannot be stored fails its request with the same text, the
#     next request works (the session is kept for this run), the user stays signed in, and
#     nothing is written elsewhere.
# Usage, on a private X server (ctest does this):
#   keyring.sh <build dir> <artefacts dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ZILO_KEYRING_BUS:-}" ]; then
  # A session bus of our own whose configuration names no service folders: nothing on it is
  # started on demand (the standard one would start a keyring daemon for the first caller).
  mkdir -p "$2"
  conf=$(cd "$2" && pwd)/keyring-bus.conf
  cat > "$conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  ZILO_KEYRING_BUS=1 exec dbus-run-session --config-file="$conf" -- "$0" "$@"
fi
source "$here/e2e-lib.sh"
e2e_begin "$1" "$2"
fail() {
  echo "keyring FAILED: $*" >&2
  shown_texts "${app:-0}" > "$artefacts/keyring-last-texts.txt" 2>&1 || true
  import -window root "$artefacts/keyring-failed.png" 2>/dev/null || true
  exit 1
}
unset QT_QPA_PLATFORM QT_QUICK_BACKEND
export QT_LOGGING_RULES="zilo.router.debug=true"
start_a11y_bus || fail "the accessibility bus did not start"
start_devserver "$artefacts/keyring-devserver.log" --data "$work/devserver" --seed demo --messages 60 \
  --auto-approve demo@zilo.test --fault-control --log --token-lifetime 63 || fail "zilo-devserver did not start"
export ZILO_E2E_BROWSER_LOG=$artefacts/keyring-browser.log
: > "$ZILO_E2E_BROWSER_LOG"
source "$here/use-headless-browser.sh"
generic="Something went wrong. Please try again."
secrets_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}
start_keyring() {
  printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for _ in $(seq 1 50); do [ -n "$(secrets_owner)" ] && return 0; sleep 0.1; done
  return 1
}
lock_keyring() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null
}
stored_session() { secret-tool search --all user ziloid_session_v1 2>/dev/null | grep -q '^secret'; }
# Nothing under HOME but the keyring's own file holds a token or the session's entry (the devserver's
# data, which holds the tokens it issued, is outside HOME).
nothing_written_elsewhere() {
  local found
  found=$(grep -rIl -e access_token -e refresh_token -e ziloid_session "$HOME" 2>/dev/null |
    grep -v -e '/keyrings/' -e "^$work/" || true)
  [ -z "$found" ] || fail "$1: a token was written outside the keyring: $found"
}
authorizations() { grep -c 'oauth/authorize' "$ZILO_E2E_BROWSER_LOG" || true; }

echo "== no Secret Service at sign-in"
[ -z "$(secrets_owner)" ] || fail "a Secret Service is on the bus already"
log=$artefacts/keyring-app-1.log
"$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
app=$!
pids+=($app)
press "$app" "Continue with ZILOID" 30 || fail "no sign-in button"
seen "$app" "$generic" 40 || fail "no failure text after a sign-in that could not be stored"
seen "$app" "Continue with ZILOID" 5 || fail "not the sign-in screen"
grep -q 'location /mail' "$log" && fail "the mailbox was shown without a stored session"
nothing_written_elsewhere "no keyring"
import -window root "$artefacts/keyring-1-absent.png" 2>/dev/null || true

echo "== the keyring started: signing in again, same program"
start_keyring || fail "gnome-keyring did not start"
press "$app" "Continue with ZILOID" 10 || fail "no sign-in button"
wait_for "$log" 'location /mail' 60 || fail "the second sign-in did not reach the mailbox"
seen "$app" "Inbox" 30 || fail "the mailbox is not shown"
stored_session || fail "the session is not in the keyring"

echo "== a start with the keyring locked"
w=$(xdotool search --onlyvisible --pid "$app" --name '^zilo_mail$' | head -n 1)
xdotool windowfocus --sync "$w" 2>/dev/null || true
lock_keyring
xdotool key ctrl+q
for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not end after Ctrl+Q"
before=$(authorizations)
log=$artefacts/keyring-app-2.log
"$build/zilo_mail" "${APP_SERVICES[@]}" > "$log" 2>&1 &
app=$!
pids+=($app)
seen "$app" "Continue with ZILOID" 30 || fail "a start with the keyring locked did not show the sign-in screen"
grep -q 'location /mail' "$log" && fail "the mailbox was shown though the keyring is locked"
import -window root "$artefacts/keyring-2-locked.png" 2>/dev/null || true

echo "-- unlocked while the window is in the background, then the window again"
w=$(xdotool search --onlyvisible --pid "$app" --name '^zilo_mail$' | head -n 1)
xdotool windowfocus --sync "$w" 2>/dev/null || true
sleep 0.5
# Another program takes the focus while the keyring is unlocked (through the keyring's own
# interface, as its unlock prompt cannot be shown here).
other_program_window 600x400+0+0 || fail "no other window"
/usr/bin/python3 "$here/unlock_keyring.py" e2e-keyring || fail "the keyring could not be unlocked"
sleep 0.5
grep -q 'location /mail' "$log" && fail "signed in before the window came back"
xdotool windowfocus --sync "$w" 2>/dev/null || true
kill "$other" 2>/dev/null || true
wait_for "$log" 'location /mail' 30 || fail "coming back to the window did not sign in with the stored session"
seen "$app" "Inbox" 30 || fail "the mailbox is not shown"
[ "$(authorizations)" -eq "$before" ] || fail "the browser was asked to sign in again"
nothing_written_elsewhere "after unlocking"
import -window root "$artefacts/keyring-3-unlocked.png" 2>/dev/null || true

echo "== the keyring locked while tokens expire"
inbox=$(service_get "/messages?folder=INBOX&limit=30")
subjects=$(plain_subjects "$inbox" 0 4)
w=$(xdotool search --onlyvisible --pid "$app" --name '^zilo_mail$' | head -n 1)
lock_keyring
# The token held now is past its early expiry within 3 s; the refresh that follows brings one that
# lasts, so that only the request waiting on it should fail.
dev_setting '{"tokenLifetime": 3600}'
sleep 4
failures=0
for n in 1 2 3; do
  subject=$(printf '%s\n' "$subjects" | sed -n "${n}p")
  opened "$app" "$subject" 15 || fail "no row '$subject'"
  sleep 2
  shown_texts "$app" > "$artefacts/keyring-locked-opening-$n.txt" 2>&1 || true
  if grep -qF "$generic" "$artefacts/keyring-locked-opening-$n.txt"; then
    failures=$((failures + 1))
    xdotool key Escape; sleep 0.5
  fi
done
echo "$failures of 3 openings failed while the keyring was locked"
[ "$failures" -le 1 ] || fail "more than the one request whose refresh could not be stored failed"
opened "$app" "$(printf '%s\n' "$subjects" | sed -n 4p)" 15 || fail "no fourth row"
seen "$app" "Reply" 15 || fail "a message did not open after the refresh"
sleep 1
shown_texts "$app" | grep -qF "$generic" && fail "the failure text stayed after a request that worked"
grep -q 'location /sign-in' <(sed -n '/location \/mail/,$p' "$log") && fail "the locked keyring signed the user out"
nothing_written_elsewhere "a locked keyring"

echo "keyring passed"
