#!/usr/bin/env bash
# Installs the build into a scratch folder and starts the installed program through its bin
# link: the module must be found beside the real executable, the desktop entry must be valid.
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
test -L "$dest/usr/bin/zilo_mail"
test -f "$dest/usr/lib/zilo-mail/data/app.so" || test -f "$dest"/usr/lib/*/zilo-mail/data/app.so
grep -q '^Exec=zilo_mail' "$dest/usr/share/applications/zilo-mail.desktop"
test -s "$dest/usr/share/icons/hicolor/256x256/apps/zilo-mail.png"
QT_QPA_PLATFORM=offscreen "$dest/usr/bin/zilo_mail" --quit-after-first-frame
echo "installed program started and exited cleanly"
