# Compose and settings steps of e2e-steps.sh (sourced; its helpers and variables are in scope).
# At 1280 x 720 a reply (the reader's Reply) opens in the reading pane: its To field takes a
# second address from the contact suggestions, the draft is saved by the pause after typing, and
# Ctrl+Enter sends it. The service is asked whether the draft left Drafts, whether the message is
# in Sent, whether the replied message is marked answered, and, signed in as the recipient,
# whether it reached their Inbox. Then the theme goes to dark on the settings page and the whole
# window follows.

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
  curl -s -H "Authorization: Bearer ${3:-$token}" "$MAIL_URL/api/v1/messages?folder=$1&limit=200" |
    python3 -c 'import json, sys
for m in json.load(sys.stdin).get("messages", []):
    if m["subject"] == sys.argv[1]:
        print(m["uid"]); break' "$2"
}
# pixel <png> <x> <y>: the colour there as RRGGBB.
pixel() { convert "$1" -format '%[hex:p{'"$2,$3"'}]' info: 2>/dev/null | cut -c1-6; }

step "compose: a reply with a suggested address, saved by the pause, sent"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# The reader's "Reply" on a message from Lena (the search puts it first).
replied_uid=$(uid_of "Reminder: board meeting")
search_open "board meeting"
wait_for "$log" "reader shows INBOX $replied_uid" 20 || fail "the message to reply to was not shown"
sleep 1
click_at "$READER_REPLY_X" "$READER_REPLY_Y"
wait_for "$log" "compose Re: Reminder: board meeting" 10 || fail "Reply did not open a draft"
sleep 1
shot 30-compose-reply
subject="Re: Reminder: board meeting"
# The To field holds Lena's address; a second one comes from the suggestions, after a comma.
click_at "$compose_x" "$compose_to_y"
xdotool key --window "$window" End
xdotool type --window "$window" --delay 150 ", sam"
sleep 1.5
shot 31-compose-suggestions
# The first suggestion is highlighted; Enter takes it.
xdotool key --window "$window" Return
sleep 0.3
click_at "$compose_x" "$compose_body_y"
xdotool key --window "$window" ctrl+Home
xdotool type --window "$window" --delay 40 "Thanks, see you at noon."
# Nothing is saved while typing goes on; the pause of 3 seconds saves the draft.
draft_uid=""
for _ in $(seq 1 60); do
  draft_uid=$(find_uid Drafts "$subject")
  [ -n "$draft_uid" ] && break
  sleep 0.25
done
[ -n "$draft_uid" ] || fail "the draft was not saved after the pause"
sleep 0.5
shot 32-compose-draft-saved
draft=$(curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages/Drafts/$draft_uid")
python3 -c 'import json, sys; m = json.loads(sys.argv[1]); sys.exit(0 if [a["address"] for a in m["to"]] == ["lena@fjord.example", "sam@zilo.test"] else 1)' \
  "$draft" || fail "the saved draft is not addressed to lena@fjord.example and the suggested sam@zilo.test"
echo "draft saved as Drafts/$draft_uid, to lena@fjord.example and sam@zilo.test"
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
shot 33-compose-sent
# The recipient's own view, through a token of theirs.
curl -s -H 'Content-Type: application/json' -d '{"autoApprove":"sam@zilo.test"}' "$MAIL_URL/_dev/settings" >/dev/null
sam_token=$(api_token)
curl -s -H 'Content-Type: application/json' -d '{"autoApprove":"demo@zilo.test"}' "$MAIL_URL/_dev/settings" >/dev/null
[ -n "$sam_token" ] || fail "no token for sam@zilo.test"
[ -n "$(find_uid INBOX "$subject" "$sam_token")" ] || fail "the message did not reach sam@zilo.test's Inbox"
answered=$(curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages?folder=INBOX&limit=200" |
  python3 -c 'import json, sys; print(next(str(m.get("answered")).lower() for m in json.load(sys.stdin)["messages"] if m["uid"] == int(sys.argv[1])))' "$replied_uid")
[ "$answered" = true ] || fail "the replied message is not marked answered"
echo "sent as Sent/$sent_uid; the draft copy is gone; sam@zilo.test has it in the Inbox; INBOX/$replied_uid is answered"

step "settings: the dark theme, and the whole window follows"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# The account menu's first entry is "Settings".
click_at 1180 30
xdotool key --window "$window" Down
sleep 0.2
xdotool key --window "$window" Return
wait_for "$log" 'location /mail/settings' 10 || fail "the settings page did not open"
sleep 0.5
shot 34-settings-light
click_at "$settings_dark_x" "$settings_dark_y"
sleep 1
shot 35-settings-dark
[ "$(pixel "$artefacts/35-settings-dark.png" 30 700)" = "0A0F17" ] ||
  fail "the settings page did not turn dark (pixel $(pixel "$artefacts/35-settings-dark.png" 30 700))"
xdotool key --window "$window" Escape
wait_for "$log" 'location /mail$' 10 || true
sleep 1
shot 36-mailbox-dark
[ "$(pixel "$artefacts/36-mailbox-dark.png" 30 710)" = "0A0F17" ] ||
  fail "the mailbox did not follow the dark theme (pixel $(pixel "$artefacts/36-mailbox-dark.png" 30 710))"
echo "the theme is dark on the settings page and the mailbox"
