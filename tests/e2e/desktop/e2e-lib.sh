# Sourced by the end-to-end scripts: helpers for waiting on logs, for starting the reference
# service on free ports and for asking it what it holds.

# e2e_begin <build dir> <artefacts dir>: the start of a standalone end-to-end script: build and
# artefacts as absolute paths, a work folder, the pids of what it starts (ended on exit, with the
# work folder removed), and the XDG folders under HOME.
e2e_begin() {
  build=$(cd "$1" && pwd)
  mkdir -p "$2"
  artefacts=$(cd "$2" && pwd)
  work=$(mktemp -d)
  pids=()
  trap e2e_cleanup EXIT
  export XDG_DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share} XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$HOME/.config}
}
e2e_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# wait_for <file> <pattern> <seconds>: until the file has a line matching pattern; 1 on time-out.
wait_for() {
  local deadline=$((SECONDS + $3))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# start_devserver <log> [arguments...]: zilo-devserver on free ports, so that two runs on one
# machine never wait for each other; once it listens sets MAIL_URL and ID_URL from the line it
# prints, and APP_SERVICES, the arguments that point zilo_mail there. Adds its pid to pids.
start_devserver() {
  local log=$1
  shift
  "$build/zilo-devserver" --mail-port 0 --id-port 0 "$@" > "$log" 2>&1 &
  pids+=($!)
  wait_for "$log" '^listening mail=' 90 || return 1
  MAIL_URL=$(sed -n 's/^listening mail=\([^ ]*\) id=.*/\1/p' "$log")
  ID_URL=$(sed -n 's/^listening mail=[^ ]* id=\([^ ]*\).*/\1/p' "$log")
  APP_SERVICES=(--mail-service "$MAIL_URL" --identity-provider "$ID_URL")
  echo "reference service: mail $MAIL_URL, identity $ID_URL"
}

# api_token: an access token of our own for the account the service approves at once
# (--auto-approve), through the authorization-code flow with PKCE, as the app signs in.
api_token() {
  local verifier challenge location code
  verifier=$(head -c 48 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n')
  challenge=$(printf %s "$verifier" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=\n')
  location=$(curl -s -o /dev/null -w '%{redirect_url}' "$ID_URL/oauth/authorize?response_type=code&client_id=zilo-mail-desktop-0001&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&scope=openid%20profile%20email&state=e2e&nonce=e2e&code_challenge=$challenge&code_challenge_method=S256")
  code=$(printf %s "$location" | sed -n 's/.*[?&]code=\([^&]*\).*/\1/p')
  curl -s -d grant_type=authorization_code --data-urlencode "code=$code" \
    --data-urlencode "redirect_uri=http://127.0.0.1:53682/callback" -d client_id=zilo-mail-desktop-0001 \
    --data-urlencode "code_verifier=$verifier" "$ID_URL/oauth/token" |
    sed -n 's/.*"access_token" *: *"\([^"]*\)".*/\1/p'
}

# start_a11y_bus: the accessibility bus and its registry on the current private session bus, so
# that screen_reader.py reads the program's accessibility tree as a screen reader does; programs
# started afterwards expose their tree (QT_LINUX_ACCESSIBILITY_ALWAYS_ON). Adds the pids to pids.
start_a11y_bus() {
  local address=""
  /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 --screen-reader=1 >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p")
    [ -n "$address" ] && break
    sleep 0.1
  done
  [ -n "$address" ] || return 1
  AT_SPI_BUS_ADDRESS=$address /usr/libexec/at-spi2-registryd >/dev/null 2>&1 &
  pids+=($!)
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
}
# seen <pid> <text> [seconds]: until the program shows text (to a screen reader); gone: until it
# does not any more; press <pid> <name>: the visible control with that accessible name pressed.
seen() { /usr/bin/python3 "$here/screen_reader.py" wait "$@"; }
gone() { /usr/bin/python3 "$here/screen_reader.py" gone "$@"; }
press() { /usr/bin/python3 "$here/screen_reader.py" press "$@"; }
shown_texts() { /usr/bin/python3 "$here/screen_reader.py" texts "$1"; }

# service_get <path>: a GET on the mail service with a token of our own (api_token, taken once).
service_get() {
  [ -n "${SERVICE_TOKEN:-}" ] || SERVICE_TOKEN=$(api_token)
  curl -s -H "Authorization: Bearer $SERVICE_TOKEN" "$MAIL_URL/api/v1$1"
}
# plain_subjects <messages json> [from] [count]: the plain subjects (printable ASCII, six
# characters or more: what xdotool types and a screen reader reads back unchanged) of the rows from
# index from (0) on, count of them (all), one per line.
plain_subjects() {
  printf %s "$1" | /usr/bin/python3 -c 'import json, sys
rows = json.load(sys.stdin)["messages"][int(sys.argv[1]):]
rows = rows[:int(sys.argv[2])] if sys.argv[2] else rows
for m in rows:
    if len(m["subject"].strip()) >= 6 and all(32 <= ord(c) < 127 for c in m["subject"]): print(m["subject"])' "${2:-0}" "${3:-}"
}
opened() { /usr/bin/python3 "$here/screen_reader.py" open "$@"; }
shown_times() { /usr/bin/python3 "$here/screen_reader.py" count "$@"; }

# dev_setting <json>: changes the reference service's settings (it runs with --fault-control).
dev_setting() {
  curl -s -X POST "$MAIL_URL/_dev/settings" -H 'Content-Type: application/json' -d "$1" >/dev/null
}

# open_compose: a new message from the mailbox, whatever was open closed first (app and w name the
# program and its window); 1 when the compose form did not show.
open_compose() {
  xdotool key --window "$w" Escape; sleep 0.3
  xdotool mousemove --window "$w" 400 400 click 1; sleep 0.3
  xdotool key --window "$w" Escape c
  seen "$app" "New message" 10
}

# other_program_window <geometry>: another program's window, shown on top with the focus; sets
# other (its pid, also added to pids) and other_window. 1 when it did not show.
other_program_window() {
  xmessage -geometry "$1" "another program" &
  other=$!
  pids+=($other)
  other_window=""
  for _ in $(seq 1 100); do
    other_window=$(xwininfo -root -children | awk '/"xmessage": \("xmessage"/ {print $1; exit}')
    [ -n "$other_window" ] && break
    sleep 0.1
  done
  [ -n "$other_window" ] || return 1
  xdotool windowraise "$other_window"; xdotool windowfocus --sync "$other_window" 2>/dev/null || true
}
