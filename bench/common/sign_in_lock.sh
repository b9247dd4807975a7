# Sourced by the benchmark scripts that sign in through the browser: the sign-in's loopback
# redirect binds the fixed ports 53682-53684 that the identity provider knows, so this takes the
# lock every user of those ports takes (/tmp/zilo-test-lock-zilo_sign_in_ports, also taken by the
# end-to-end tests) and waits for it. The reference service itself runs on free ports
# (signed_in_session.sh), so nothing else is shared with other runs.
lock=/tmp/zilo-test-lock-zilo_sign_in_ports
[ -e "$lock" ] || : > "$lock"
exec 9<"$lock"
if ! flock -w 600 9; then
  echo "the sign-in ports stayed locked for 10 minutes ($lock)" >&2
  exit 1
fi
