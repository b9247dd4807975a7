# Sourced by e2e-steps.sh on the mailbox at 1280 x 720 ($window, $log and $token are set):
# a search through the search bar, its result opened in its own folder, then the window resized
# from 1280 to 900 to 400 wide and back, keeping the open message.

step "search the demo mailbox and open the result"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# A word of exactly one message, outside the inbox, as the service itself finds it.
word=Tokyo
found=$(curl -s -H "Authorization: Bearer $token" \
  "$MAIL_URL/api/v1/search?q=$word&unread=false&starred=false&hasAttachment=false")
read -r count folder uid < <(python3 -c 'import json, sys; m = json.loads(sys.argv[1])["messages"]
print(len(m), m[0]["folder"] if m else "-", m[0]["uid"] if m else 0)' "$found")
[ "$count" = 1 ] || fail "the service finds $count messages for '$word', expected one"
[ "$folder" != INBOX ] || fail "the message with '$word' is in the inbox; the step wants another folder"
# "/" puts the keys into the search field; the search starts once typing pauses.
xdotool key --window "$window" slash
sleep 0.3
xdotool type --window "$window" --delay 80 "$word"
wait_for "$log" 'search results 1$' 10 || fail "the search for '$word' gave no result on screen"
sleep 0.5
shot 13-search-results
# The results list takes the place of the rows: its only row opens the message in its folder.
click_at 400 "$(row_y 0)"
wait_for "$log" "open message $folder $uid\$" 10 || fail "the result did not open message $uid of $folder"
sleep 1
shot 14-search-result-open
echo "found '$word' in $folder, opened message $uid"

step "resize the window from 1280 to 900 to 400 wide and back"
opened=$(grep -c 'open message' "$log")
for size in 900:two 400:single 1280:three; do
  width=${size%:*} layout=${size#*:}
  seen=$(grep -c "layout $layout $width\$" "$log" || true)
  xdotool windowsize "$window" "$width" 720
  for _ in $(seq 1 50); do
    [ "$(grep -c "layout $layout $width\$" "$log" || true)" -gt "$seen" ] && break
    sleep 0.2
  done
  [ "$(grep -c "layout $layout $width\$" "$log" || true)" -gt "$seen" ] ||
    fail "at $width wide the mailbox did not change to the $layout-pane layout"
  sleep 0.8
  shot "15-resized-$width"
  echo "$width wide: $layout"
done
[ "$(grep -c 'open message' "$log")" = "$opened" ] && ! grep -q 'message closed' "$log" ||
  fail "resizing the window closed or changed the open message"
geometry=$(xwininfo -id "$window" | awk '/^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print w, h}')
[ "$geometry" = "1280 720" ] || fail "the window is $geometry after resizing back"
echo "the message stayed open through every layout"
