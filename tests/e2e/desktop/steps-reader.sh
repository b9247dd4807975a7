# Reader steps of e2e-steps.sh (sourced; uses its helpers and $window, $log, $token): open a
# designed newsletter and show its images, save an attachment into Downloads, start a reply
# (the draft opens in the reading pane), archive the message.
# At 1280 x 720 the reading pane runs from x 647 to 1264 below the top bar; its toolbar is the
# first 52 pixels, the reply buttons are pinned at its bottom.

# Where the reader's controls are at this size (window coordinates), measured on its screenshots.
READER_SHOW_IMAGES_X=943 READER_SHOW_IMAGES_Y=285   # the banner's "Show images"
READER_CARD_X=761 READER_CARD_Y=469                 # the first attachment card (a short message)
READER_REPLY_X=677 READER_REPLY_Y=91                # "Reply" in the toolbar (the notice may cover the one under the page)
READER_ARCHIVE_X=726 READER_ARCHIVE_Y=91            # "Archive" in the toolbar

step "reader: a newsletter's images, an attachment saved, a reply, archive"
log=$artefacts/app-second.log
inbox_all=$(curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages?folder=INBOX&limit=200")
# uid_of <subject start>: the uid of the first inbox message whose subject starts so.
uid_of() {
  python3 -c 'import json, sys
print(next(m["uid"] for m in json.loads(sys.argv[1])["messages"] if m["subject"].startswith(sys.argv[2])))' "$inbox_all" "$1"
}
# search_open <words>: types the words into the search field (replacing what is there) and opens
# the first result, which stands where the list's first row does.
search_open() {
  click_at 428 31
  xdotool key --window "$window" ctrl+a BackSpace
  xdotool type --window "$window" --delay 40 "$1"
  sleep 2
  click_at 430 "$(row_y 0)"
}

news_uid=$(uid_of "The Weekly Byte")
search_open "Weekly Byte"
wait_for "$log" "reader shows INBOX $news_uid images false blocked [1-9]" 20 ||
  fail "the newsletter was not shown with its images withheld"
sleep 1
shot 20-reader-newsletter-blocked
# "Show images" is the banner's right-hand control (the banner wraps at this width).
click_at "$READER_SHOW_IMAGES_X" "$READER_SHOW_IMAGES_Y"
wait_for "$log" "reader shows INBOX $news_uid images true blocked 0" 20 || fail "Show images did not load the images"
sleep 2
shot 21-reader-newsletter-images
echo "newsletter $news_uid shown with its images"

docs_uid=$(uid_of "Contract draft and budget")
search_open "Contract draft"
wait_for "$log" "reader shows INBOX $docs_uid images .* attachments [1-9]" 20 || fail "the message with attachments was not shown"
sleep 1
shot 22-reader-attachments
click_at "$READER_CARD_X" "$READER_CARD_Y"
wait_for "$log" "reader: saved " 20 || fail "pressing the attachment card saved nothing"
saved=$(grep 'reader: saved ' "$log" | tail -n 1 | sed 's/.*reader: saved //')
first_id=$(curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages/INBOX/$docs_uid" |
  python3 -c 'import json, sys; print([a for a in json.load(sys.stdin)["attachments"] if not a.get("inline")][0]["id"])')
curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages/INBOX/$docs_uid/attachments/$first_id" -o "$work/expected-attachment"
cmp -s "$saved" "$work/expected-attachment" || fail "the saved file '$saved' differs from the attachment"
case "$saved" in "$HOME/Downloads/"*) ;; *) fail "the attachment was saved outside Downloads: $saved" ;; esac
sleep 0.5
shot 23-reader-saved
echo "saved $(basename "$saved") into Downloads"

# Reply: the draft takes the reading pane.
click_at "$READER_REPLY_X" "$READER_REPLY_Y"
wait_for "$log" "compose Re: Contract draft and budget" 10 || fail "Reply did not open a draft"
sleep 1
shot 24-reader-reply-draft
xdotool key --window "$window" Escape
sleep 1

# Archive from the toolbar: the reader closes and the message leaves the inbox.
wait_for "$log" "reader shows INBOX $docs_uid" 5 || true
click_at "$READER_ARCHIVE_X" "$READER_ARCHIVE_Y"
sleep 2
shot 25-reader-archived
python3 -c 'import json, sys; sys.exit(0 if any(m["uid"] == int(sys.argv[2]) for m in json.loads(sys.argv[1])["messages"]) else 1)' \
  "$(curl -s -H "Authorization: Bearer $token" "$MAIL_URL/api/v1/messages?folder=INBOX&limit=200")" "$docs_uid" &&
  fail "the archived message is still in the inbox"
echo "archived $docs_uid from the reader"
# The search is emptied again for the steps that follow.
click_at 428 31
xdotool key --window "$window" ctrl+a BackSpace Escape
sleep 1
