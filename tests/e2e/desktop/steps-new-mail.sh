# Sourced by e2e-steps.sh on the mailbox ($window, $log and $token are set): a message delivered
# to the demo account through the service while the user looks at Sent shows up by itself in the
# inbox within the background check's interval, and the desktop's notification service is told
# its sender and subject, never its body (the calls on the session bus, as dbus-monitor sees
# them; no notification daemon runs here, so the app's call fails, which must change nothing).

step "new mail arrives by itself and is told to the desktop"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# Sent, then Inbox: the inbox's list from its top, as the user sees it before the new message.
click_at 80 260
sleep 1
click_at 80 134
sleep 1.5
shot 37-inbox-before-new-mail
sent_choices=$(grep -c 'selected folder Sent' "$log" || true)
click_at 80 260
for _ in $(seq 1 50); do [ "$(grep -c 'selected folder Sent' "$log" || true)" -gt "$sent_choices" ] && break; sleep 0.2; done
[ "$(grep -c 'selected folder Sent' "$log" || true)" -gt "$sent_choices" ] || fail "choosing Sent in the sidebar did nothing"
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  > "$artefacts/notifications.log" 2>&1 &
pids+=($!)
sleep 0.5
subject="Arrived by itself $RANDOM"
curl -s -o /dev/null -w '%{http_code}\n' -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"to\":[\"demo@zilo.test\"],\"subject\":\"$subject\",\"text\":\"Private words in the body\"}" \
  "$MAIL_URL/api/v1/messages/send" | grep -q '^200$' || fail "the service did not take the message"
sent_at=$SECONDS
# The check runs at least once a minute while the window is shown.
wait_for "$artefacts/notifications.log" "$subject" 75 || fail "no notification of the new message within the interval"
echo "notified after $((SECONDS - sent_at)) s"
grep -q 'Private words' "$artefacts/notifications.log" && fail "the notification carries the message's body"
grep -q 'string "ZILO Mail"' "$artefacts/notifications.log" || fail "the notification does not name the application"
grep -q 'string "com.zilo.mail"' "$artefacts/notifications.log" || fail "the notification does not name the desktop entry"
# The inbox shows it in its place (the newest rows first; the demo mailbox also has mail dated
# ahead), without anyone asking for a refresh: that row now looks different on screen.
click_at 80 134
sleep 1.5
shot 38-inbox-new-mail
read -r index new_uid < <(python3 -c 'import json, sys
m = json.loads(sys.argv[1])["messages"]
i = next((i for i, x in enumerate(m) if x["subject"] == sys.argv[2]), -1)
print(i, m[i]["uid"] if i >= 0 else 0)' \
  "$(curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages?folder=INBOX&limit=6")" "$subject")
[ "$index" -ge 0 ] || fail "the new message is not among the service's first inbox rows"
crop_row() { convert "$artefacts/$1.png" -crop "360x60+$((10 + 237 + 16))+$((10 + 119 + 76 * $2 + 8))" +repage -format '%#' info:; }
[ "$(crop_row 37-inbox-before-new-mail "$index")" != "$(crop_row 38-inbox-new-mail "$index")" ] ||
  fail "row $index of the inbox looks as it did before the new message"
echo "INBOX/$new_uid '$subject' shows as row $index"
