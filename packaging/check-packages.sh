#!/usr/bin/env bash
# The checks a distribution runs on the packages, on packages made from this build:
#   check-packages.sh <build dir> <output dir>
# makes both packages (make-packages.sh), then: their fields; lintian without an error;
# installed with dpkg into a scratch root (no root rights needed, nothing of the machine changed):
# the files in place, desktop-file-validate and appstreamcli validate without an error or a
# warning, the icons and screenshots of the sizes they claim; the installed zilo-mail --version and
# the desktop entry's command with --quit-after-first-frame (on the X server run_isolated gives),
# the installed zilo-devserver answering; removed again with nothing of theirs left.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
step() { printf '\n== %s\n' "$*"; }
fail() { echo "package check FAILED: $*" >&2; exit 1; }

step "make the packages"
"$here/make-packages.sh" "$build" "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's/.*kVersion\[\] = "\(.*\)";/\1/p' "$build/generated/zilo/build_config.h")
arch=$(dpkg --print-architecture)
mail_deb=$out/zilo-mail_${version}_${arch}.deb
dev_deb=$out/zilo-mail-devserver_${version}_${arch}.deb
[ -f "$mail_deb" ] && [ -f "$dev_deb" ] || fail "expected $mail_deb and $dev_deb"

step "package fields"
for deb in "$mail_deb" "$dev_deb"; do dpkg-deb -f "$deb" Package Version Depends Recommends; echo; done
[ "$(dpkg-deb -f "$mail_deb" Version)" = "$version" ] || fail "zilo-mail's version is not $version"
mail_depends=$(dpkg-deb -f "$mail_deb" Depends)
# From the shared-library scan (the C library, Qt Quick) and from the run-time scan (the QML
# modules, the platform plugin, libcrypto).
for dependency in libc6 libqt6quick6 libqt6network6 qml6-module-qtquick-controls qml6-module-qtquick-layouts libssl3; do
  [[ ", $mail_depends," == *", $dependency"[\ ,]* ]] || fail "zilo-mail does not depend on $dependency: $mail_depends"
done
for dependency in libc6 libgmime-3.0-0 libsqlite3-0 libqt6httpserver6; do
  [[ ", $(dpkg-deb -f "$dev_deb" Depends)," == *", $dependency"[\ ,]* ]] || fail "zilo-mail-devserver does not depend on $dependency"
done
[[ "$(dpkg-deb -f "$mail_deb" Recommends)" == *fonts-noto-cjk* ]] || fail "zilo-mail does not recommend the CJK fonts"

step "lintian"
lintian --fail-on error "$mail_deb" "$dev_deb" 2>&1 | tee "$out/lintian.log" ||
  fail "lintian reports errors"
! grep -q '^E: ' "$out/lintian.log" || fail "lintian reports errors"

step "install into a scratch root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
target=$work/root
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/triggers"
touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
# The dependencies are on the machine itself, not in the scratch root's database.
in_root() { dpkg --root="$target" --force-not-root --force-bad-path --force-depends --log=/dev/null "$@"; }
in_root -i "$mail_deb" "$dev_deb" 2>&1 | grep -v 'dependency problems\|depends on\|not installed\|not configured' || true
[ "$(dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Status}\n' zilo-mail zilo-mail-devserver | sort -u)" = "install ok installed" ] ||
  fail "the packages are not installed in the scratch root"
expected_files=(
  usr/lib/zilo-mail/zilo_mail usr/lib/zilo-mail/data/app.so usr/bin/zilo-mail usr/bin/zilo-devserver
  usr/share/applications/com.zilo.mail.desktop usr/share/metainfo/com.zilo.mail.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/com.zilo.mail.svg
  usr/share/man/man1/zilo-mail.1.gz usr/share/man/man1/zilo-devserver.1.gz
  usr/share/doc/zilo-mail/copyright usr/share/doc/zilo-mail/changelog.gz
  usr/share/doc/zilo-mail-devserver/copyright usr/share/doc/zilo-mail-devserver/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
  expected_files+=("usr/share/icons/hicolor/${size}x${size}/apps/com.zilo.mail.png")
done
for file in "${expected_files[@]}"; do [ -e "$target/$file" ] || fail "$file is not installed"; done
[ "$(readlink "$target/usr/bin/zilo-mail")" = "../lib/zilo-mail/zilo_mail" ] || fail "zilo-mail does not point at the program"
man -l "$target/usr/share/man/man1/zilo-mail.1.gz" 2>/dev/null | grep -q -- '--mail-service' || fail "the man page does not read"

step "desktop entry and AppStream metadata"
desktop=$target/usr/share/applications/com.zilo.mail.desktop
metainfo=$target/usr/share/metainfo/com.zilo.mail.metainfo.xml
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $validation"
[ -z "$validation" ] || fail "desktop-file-validate: $validation"
echo "desktop-file-validate: no remark"
appstreamcli validate --no-net --explain "$metainfo" 2>&1 | tee "$work/appstream.log" || fail "appstreamcli validate failed"
! grep -Eq '^[EW]: ' "$work/appstream.log" || fail "appstreamcli reports errors or warnings"
appstreamcli validate --no-net --pedantic "$metainfo" 2>&1 | sed 's/^/pedantic: /'
# Every image is the size it claims: the icons by their folder, the screenshots by the metainfo.
png_size() { python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read(24)
assert d[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"; }
for size in 16 22 24 32 48 64 128 256; do
  actual=$(png_size "$target/usr/share/icons/hicolor/${size}x${size}/apps/com.zilo.mail.png")
  [ "$actual" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $actual"
done
grep -q '<svg' "$target/usr/share/icons/hicolor/scalable/apps/com.zilo.mail.svg" || fail "the scalable icon is no SVG"
while read -r width height name; do
  [ -f "$out/screenshots/$name" ] || fail "the screenshot $name was not made"
  actual=$(png_size "$out/screenshots/$name")
  [ "$actual" = "${width}x${height}" ] || fail "the screenshot $name is $actual, the metainfo says ${width}x${height}"
  echo "screenshot $name ${width}x${height}"
done < <(sed -n 's#.*<image[^>]*width="\([0-9]*\)" height="\([0-9]*\)">[^<]*/\([^/<]*\)</image>.*#\1 \2 \3#p' "$metainfo")

step "the installed programs"
reported=$("$target/usr/bin/zilo-mail" --version)
[ "$reported" = "zilo-mail $version" ] || fail "zilo-mail --version says '$reported'"
reported=$("$target/usr/bin/zilo-devserver" --version)
[ "$reported" = "zilo-devserver $version" ] || fail "zilo-devserver --version says '$reported'"
echo "both report version $version"
command=$(sed -n 's/^Exec=//p' "$desktop")
[ -n "${DISPLAY:-}" ] || fail "needs an X server (run it through run_isolated, as ctest does)"
if ! (unset QT_QPA_PLATFORM; export PATH="$target/usr/bin:$PATH"; timeout 60 sh -c "$command --quit-after-first-frame") \
     > "$work/app.log" 2>&1; then
  cat "$work/app.log" >&2
  fail "the desktop entry's command '$command' did not draw its first frame and exit with 0"
fi
echo "the menu entry's command '$command' started the installed program, which drew and exited with 0"
"$target/usr/bin/zilo-devserver" --data "$work/devserver" --seed none --mail-port 0 --id-port 0 > "$work/dev.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q '^listening' "$work/dev.log" && break; sleep 0.1; done
mail_url=$(sed -n 's/^listening mail=\([^ ]*\) .*/\1/p' "$work/dev.log")
kill "$server"; wait "$server" || true
[ -n "$mail_url" ] || { cat "$work/dev.log" >&2; fail "the installed zilo-devserver did not listen"; }
echo "the installed zilo-devserver listened at $mail_url"

step "removal"
in_root --purge zilo-mail zilo-mail-devserver
left=$(cd "$target" && find . -mindepth 1 -path ./var -prune -o -print)
[ -z "$left" ] || fail "left after removal: $left"
echo "nothing of the packages is left"

echo "package checks passed"
