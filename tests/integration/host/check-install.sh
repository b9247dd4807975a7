#!/usr/bin/env bash
# Installs the build into a scratch folder and starts the installed program through its bin
# link: the module must be found beside the real executable, the desktop entry must name it.
# (The Debian packages are checked in full by the package label: packaging/check-packages.sh.)
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr --component mail >/dev/null
test -L "$dest/usr/bin/zilo-mail"
test -f "$dest/usr/lib/zilo-mail/data/app.so"
grep -q '^Exec=zilo-mail$' "$dest/usr/share/applications/com.zilo.mail.desktop"
test -s "$dest/usr/share/icons/hicolor/256x256/apps/com.zilo.mail.png"
test -s "$dest/usr/share/icons/hicolor/scalable/apps/com.zilo.mail.svg"
QT_QPA_PLATFORM=offscreen "$dest/usr/bin/zilo-mail" --quit-after-first-frame
echo "installed program started and exited cleanly"
