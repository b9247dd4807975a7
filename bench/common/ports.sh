# Sourced by the benchmark scripts that need the build's fixed service ports (8470, 8471): takes
# the lock every user of these ports takes (/tmp/zilo-ports.lock, also taken by the end-to-end
# test), waits for it, then checks that nobody else listens on them.
exec 9>/tmp/zilo-ports.lock
if ! flock -w 600 9; then
  echo "the ports 8470/8471 stayed locked for 10 minutes (/tmp/zilo-ports.lock)" >&2
  exit 1
fi
if ss -ltnH 2>/dev/null | awk '{print $4}' | grep -Eq ':(8470|8471)$'; then
  echo "ports 8470/8471 are in use (stop scripts/run or the other user first)" >&2
  exit 1
fi
