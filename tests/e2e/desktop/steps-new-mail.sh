# Sourced by e2e-steps.sh on the mailbox ($window, $log and $token are set): a message delivered
# to the demo account through the service while the user looks at Sent shows up by itself in the
# inbox within the background check's interval, and the desktop's notification service is told
# its sender and subject, never its body (the calls on the session bus, as dbus-monitor sees
# them; no notification daemon runs here, so the app's call fails, which must change nothing).

step "new mail arrives by itself and is told to the desktop"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
click_at 80 134
wait_for "$log" 'selected folder INBOX' 10 || true
sleep 1
shot 37-inbox-before-new-mail
click_at 80 260
wait_for "$log" 'selected folder Sent' 10 || fail "choosing Sent in the sidebar did nothing"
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
# The inbox shows it first, without anyone asking for a refresh.
click_at 80 134
wait_for "$log" 'selected folder INBOX' 10 || fail "choosing Inbox in the sidebar did nothing"
sleep 1
shot 38-inbox-new-mail
first_uid=$(field "$(inbox_json)" 0 uid)
[ "$(field "$(inbox_json)" 0 subject)" = "$subject" ] || fail "the service's first inbox row is not the new message"
row_before=$(convert "$artefacts/37-inbox-before-new-mail.png" -crop "360x60+$((10 + 237 + 16))+$((10 + 119 + 8))" +repage -format '%#' info:)
row_after=$(convert "$artefacts/38-inbox-new-mail.png" -crop "360x60+$((10 + 237 + 16))+$((10 + 119 + 8))" +repage -format '%#' info:)
[ "$row_before" != "$row_after" ] || fail "the inbox's first row looks as it did before the new message"
grep -q "list INBOX" "$log" || fail "the inbox list was not reloaded"
echo "INBOX/$first_uid '$subject' is the first row"
