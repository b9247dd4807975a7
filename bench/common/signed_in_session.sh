# Sourced inside a benchmark's private X server and D-Bus session (with build and work set):
# gnome-keyring unlocked as the Secret Service, zilo-devserver with the demo mailbox on free ports
# (BENCH_MESSAGES messages in the inbox when set), the headless browser as the user's browser, and
# one real sign-in through it, so that a session is stored. With BENCH_DELAY_MS set, the service
# runs with its test controls and, once the sign-in is done, delays every answer (mail service and
# identity provider) by that many milliseconds. Defines APP_SERVICES (the arguments
# that point zilo_mail at that service; every start of zilo_mail passes them), wait_line <file>
# <pattern> (up to 20 s) and window (zilo_mail's visible window).
printf %s bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$build/zilo-devserver" --data "$work/dev" --seed demo ${BENCH_MESSAGES:+--messages "$BENCH_MESSAGES"} \
  --auto-approve demo@zilo.test --mail-port 0 --id-port 0 ${BENCH_DELAY_MS:+--fault-control} > "$work/dev.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 1200); do grep -q '^listening' "$work/dev.log" && break; sleep 0.1; done
grep -q '^listening' "$work/dev.log" || { echo "zilo-devserver did not start" >&2; exit 1; }
APP_SERVICES=(--mail-service "$(sed -n 's/^listening mail=\([^ ]*\) id=.*/\1/p' "$work/dev.log")"
              --identity-provider "$(sed -n 's/^listening mail=[^ ]* id=\([^ ]*\).*/\1/p' "$work/dev.log")")

source "$BENCH_BROWSER_SETUP"
export QT_LOGGING_RULES="zilo.router.debug=true" QT_MESSAGE_PATTERN="%{message}"
wait_line() { for _ in $(seq 1 400); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done; return 1; }
window() { timeout 15 xdotool search --sync --onlyvisible --name '^zilo_mail$' | head -n 1; }

"$build/zilo_mail" "${APP_SERVICES[@]}" > "$work/signin.log" 2>&1 &
app=$!
wait_line "$work/signin.log" 'location /sign-in'
w=$(window); xdotool windowfocus --sync "$w"; xdotool key --window "$w" Tab; sleep 0.3; xdotool key --window "$w" space
wait_line "$work/signin.log" 'location /mail' || { echo "sign-in failed" >&2; exit 1; }
sleep 1
"$build/tests/x11_close" "$w"; wait $app || true
if [ "${BENCH_DELAY_MS:-0}" -gt 0 ]; then
  curl -sf -X POST "${APP_SERVICES[1]}/_dev/settings" -H 'Content-Type: application/json' \
    -d "{\"latencyMs\": $BENCH_DELAY_MS}" > /dev/null || { echo "the service's delay could not be set" >&2; exit 1; }
fi
