# Compose and settings steps of e2e-steps.sh (sourced; its helpers and variables are in scope).
# At 1280 x 720 a new message (the sidebar's Compose) opens in the reading pane: the To field takes an address from the
# contact suggestions, the draft is saved by the pause after typing, and Ctrl+Enter sends it. The
# service is asked whether the draft left Drafts, whether the message is in Sent, and, signed in
# as the recipient, whether it reached their Inbox. Then the theme goes to dark on the settings
# page and the whole window follows.

# The layout at 1280 x 720: the reading pane from x 646, the compose bar under the top bar,
# then the From, To and Subject rows (44 each) and the body.
compose_x=900
compose_to_y=${COMPOSE_TO_Y:-185}
compose_subject_y=${COMPOSE_SUBJECT_Y:-229}
compose_body_y=${COMPOSE_BODY_Y:-400}
# The settings page: the "Dark" row of the Appearance card.
settings_dark_x=640
settings_dark_y=${SETTINGS_DARK_Y:-365}

# find_uid <folder> <subject> [token]: the uid of the message with this subject, or nothing.
find_uid() {
  curl -s -H "Authorization: Bearer ${3:-$token}" "http://127.0.0.1:8470/api/v1/messages?folder=$1&limit=200" |
    python3 -c 'import json, sys
for m in json.load(sys.stdin).get("messages", []):
    if m["subject"] == sys.argv[1]:
        print(m["uid"]); break' "$2"
}
# pixel <png> <x> <y>: the colour there as RRGGBB.
pixel() { convert "$1" -format '%[hex:p{'"$2,$3"'}]' info: 2>/dev/null | cut -c1-6; }

step "compose: a new message with a suggested address, saved by the pause, sent"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# The sidebar's "Compose" button.
click_at 110 80
sleep 1
shot 13-compose-pane
subject="Lunch on Friday $(date +%s)"
click_at "$compose_x" "$compose_to_y"
xdotool type --window "$window" --delay 150 "sam"
sleep 1.5
shot 14-compose-suggestions
# The first suggestion is highlighted; Enter takes it.
xdotool key --window "$window" Return
sleep 0.3
click_at "$compose_x" "$compose_subject_y"
xdotool type --window "$window" --delay 40 "$subject"
click_at "$compose_x" "$compose_body_y"
xdotool type --window "$window" --delay 40 "See you at noon."
# Nothing is saved while typing goes on; the pause of 3 seconds saves the draft.
draft_uid=""
for _ in $(seq 1 60); do
  draft_uid=$(find_uid Drafts "$subject")
  [ -n "$draft_uid" ] && break
  sleep 0.25
done
[ -n "$draft_uid" ] || fail "the draft was not saved after the pause"
sleep 0.5
shot 15-compose-draft-saved
draft=$(curl -s -H "Authorization: Bearer $token" "http://127.0.0.1:8470/api/v1/messages/Drafts/$draft_uid")
python3 -c 'import json, sys; m = json.loads(sys.argv[1]); sys.exit(0 if [a["address"] for a in m["to"]] == ["sam@zilo.test"] else 1)' \
  "$draft" || fail "the saved draft is not addressed to the suggested sam@zilo.test"
echo "draft saved as Drafts/$draft_uid, to sam@zilo.test"
xdotool key --window "$window" ctrl+Return
sent_uid=""
for _ in $(seq 1 40); do
  sent_uid=$(find_uid Sent "$subject")
  [ -n "$sent_uid" ] && break
  sleep 0.25
done
[ -n "$sent_uid" ] || fail "the message is not in Sent"
for _ in $(seq 1 20); do
  [ -z "$(find_uid Drafts "$subject")" ] && break
  sleep 0.25
done
[ -z "$(find_uid Drafts "$subject")" ] || fail "the draft copy stayed in Drafts after sending"
shot 16-compose-sent
# The recipient's own view, through a token of theirs.
curl -s -H 'Content-Type: application/json' -d '{"autoApprove":"sam@zilo.test"}' http://127.0.0.1:8470/_dev/settings >/dev/null
sam_token=$(api_token)
curl -s -H 'Content-Type: application/json' -d '{"autoApprove":"demo@zilo.test"}' http://127.0.0.1:8470/_dev/settings >/dev/null
[ -n "$sam_token" ] || fail "no token for sam@zilo.test"
[ -n "$(find_uid INBOX "$subject" "$sam_token")" ] || fail "the message did not reach sam@zilo.test's Inbox"
echo "sent as Sent/$sent_uid; the draft copy is gone; sam@zilo.test has it in the Inbox"

step "settings: the dark theme, and the whole window follows"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# The account menu's first entry is "Settings".
click_at 1180 30
xdotool key --window "$window" Down
sleep 0.2
xdotool key --window "$window" Return
wait_for "$log" 'location /mail/settings' 10 || fail "the settings page did not open"
sleep 0.5
shot 17-settings-light
click_at "$settings_dark_x" "$settings_dark_y"
sleep 1
shot 18-settings-dark
[ "$(pixel "$artefacts/18-settings-dark.png" 30 700)" = "0A0F17" ] ||
  fail "the settings page did not turn dark (pixel $(pixel "$artefacts/18-settings-dark.png" 30 700))"
xdotool key --window "$window" Escape
wait_for "$log" 'location /mail$' 10 || true
sleep 1
shot 19-mailbox-dark
[ "$(pixel "$artefacts/19-mailbox-dark.png" 30 710)" = "0A0F17" ] ||
  fail "the mailbox did not follow the dark theme (pixel $(pixel "$artefacts/19-mailbox-dark.png" 30 710))"
echo "the theme is dark on the settings page and the mailbox"
