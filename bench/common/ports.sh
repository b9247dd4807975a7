# Sourced by the benchmark scripts that need the build's fixed service ports (8470, 8471): takes
# the lock every user of these ports takes (/tmp/zilo-test-lock-zilo_service_ports, also taken by the tests
# that use them), waits for it, then checks that nobody else listens on them.
exec 9>/tmp/zilo-test-lock-zilo_service_ports
if ! flock -w 600 9; then
  echo "the ports 8470/8471 stayed locked for 10 minutes (/tmp/zilo-test-lock-zilo_service_ports)" >&2
  exit 1
fi
if ss -ltnH 2>/dev/null | awk '{print $4}' | grep -Eq ':(8470|8471)$'; then
  echo "ports 8470/8471 are in use (stop scripts/run or the other user first)" >&2
  exit 1
fi
