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
# Usage: run-e2e.sh <build dir> <artefacts dir>, on a private X server and session bus:
#   <build dir>/tests/run_isolated --x11 1600x1000x24 --dbus --lock zilo_sign_in_ports \
#     -- run-e2e.sh <build dir> <artefacts dir>
# (which is what ctest -L e2e runs). The reference service runs on free ports and the app is
# pointed there (--mail-service, --identity-provider); only the sign-in's loopback redirect ports
# (53682-53684) are fixed, hence that lock; run_isolated also gives it a fresh HOME and ends every process
# it leaves behind (the keyring, the browser, the service).
set -euo pipefail
build=$(cd "$1" && pwd)
artefacts=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ "${DBUS_SESSION_BUS_ADDRESS}" = "disabled:" ]; then
  echo "e2e: needs a private X server and session bus: run it through run_isolated (ctest -L e2e does)" >&2
  exit 1
fi
rm -rf "$artefacts" && mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)

work=$(mktemp -d)
unset QT_QPA_PLATFORM
export E2E_BUILD=$build E2E_ARTEFACTS=$artefacts E2E_HERE=$here E2E_WORK=$work

status=0
bash "$here/e2e-steps.sh" || status=$?
rm -rf "$work"
exit $status
