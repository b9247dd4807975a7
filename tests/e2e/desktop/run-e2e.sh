#!/usr/bin/env bash
# End to end on one machine, as a user would do it: the reference service with the demo mailbox
# (approving the demo account at once), the real zilo_mail under Xvfb, gnome-keyring as the
# Secret Service on a private D-Bus session, and headless Chromium as the system browser.
#   1. First start: the sign-in screen; "Continue with ZILOID" pressed with real key events;
#      the browser follows the authorize redirect to the app's loopback server; the app reaches
#      the mailbox route and the session is in the keychain.
#   2. Second start: the session is restored from the keychain without the browser.
#   3. The window is closed like a window manager closes it; the program exits with 0.
# Screenshots and logs of each step go to the artefacts folder.
# Usage: run-e2e.sh <build dir> <artefacts dir>
set -euo pipefail
build=$(cd "$1" && pwd)
artefacts=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$artefacts" && mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)

# The service's fixed ports are shared with the benchmarks that use them: one at a time.
exec 9>"${TMPDIR:-/tmp}/zilo-ports.lock"
flock -w 900 9 || { echo "e2e: ports 8470/8471 stayed locked" >&2; exit 1; }

for port in 8470 8471; do
  if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
    echo "e2e: port $port is in use (is scripts/run still running?); the app's build settings point there" >&2
    exit 1
  fi
done

work=$(mktemp -d)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
       XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
export E2E_BUILD=$build E2E_ARTEFACTS=$artefacts E2E_HERE=$here E2E_WORK=$work

status=0
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$here/e2e-steps.sh" || status=$?
rm -rf "$work"
exit $status
