#!/usr/bin/env bash
# Makes the Debian packages zilo-mail and zilo-mail-devserver from a finished build, and the
# screenshots the AppStream metadata names (to be published at ZILO_SCREENSHOT_BASE_URL):
#   make-packages.sh <build dir> <output dir>
# writes <output dir>/zilo-mail_<version>_<arch>.deb, zilo-mail-devserver_<version>_<arch>.deb and
# screenshots/*.png. scripts/package builds first and then calls this.
#
# Dependencies: dpkg-shlibdeps finds the shared libraries the programs link (CPack's SHLIBDEPS).
# What Qt loads only at run time is invisible to it, so it is found here the same way, from the
# files: the QML modules that qmlimportscanner finds the application's QML importing, and Qt's
# X11 platform plugin and libcrypto, each mapped to the Debian package that owns it (dpkg -S).
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

owner() {  # owner <file>: the package that installed it, or nothing
  { dpkg-query -S "$1" 2>/dev/null || true; } | head -n 1 | cut -d: -f1
}
qml_dir=$(qtpaths6 --query QT_INSTALL_QML)
plugin_dir=$(qtpaths6 --query QT_INSTALL_PLUGINS)
scanner=$(qtpaths6 --query QT_INSTALL_LIBEXECS)/qmlimportscanner
runtime=()
while IFS= read -r module_dir; do
  # A module without a qmldir file (QtQml) is built into a Qt library the scan already covers.
  [ -f "$module_dir/qmldir" ] || continue
  package=$(owner "$module_dir/qmldir")
  [ -n "$package" ] || { echo "make-packages: no package owns $module_dir/qmldir" >&2; exit 1; }
  runtime+=("$package")
done < <("$scanner" -rootPath "$root/src" -importPath "$qml_dir" 2>/dev/null |
         python3 -c 'import json, sys
for p in sorted({i["path"] for i in json.load(sys.stdin) if i.get("path")}): print(p)')
platform=$(owner "$plugin_dir/platforms/libqxcb.so")
[ -n "$platform" ] || { echo "make-packages: no package owns Qt's xcb platform plugin" >&2; exit 1; }
runtime+=("$platform")
# libcrypto, which the module opens at run time (not linked) for the keyring's encrypted session.
crypto=$(owner "$(realpath "$(pkg-config --variable=libdir libcrypto)/libcrypto.so")")
[ -n "$crypto" ] || { echo "make-packages: no package owns libcrypto" >&2; exit 1; }
runtime+=("$crypto")
depends=$(printf '%s\n' "${runtime[@]}" | sort -u | paste -sd, - | sed 's/,/, /g')
echo "make-packages: run-time dependencies beside the shared libraries: $depends"

# The screenshots: the screens tool's renderings of the real views against the reference service.
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
QT_QPA_PLATFORM=offscreen "$build/tools/zilo_screens" "$shots" > "$shots/log" 2>&1 ||
  { cat "$shots/log" >&2; echo "make-packages: the screens tool failed" >&2; exit 1; }
rm -rf "$out/screenshots" && mkdir -p "$out/screenshots"
for name in $(grep -o '<image[^>]*>[^<]*' "$build/packaging/generated/com.zilo.mail.metainfo.xml" | sed 's#.*/##'); do
  cp "$shots/$name" "$out/screenshots/$name" ||
    { echo "make-packages: the screens tool made no $name" >&2; exit 1; }
done

rm -f "$out"/*.deb
(cd "$build" && cpack -G DEB -B "$out" -D "CPACK_DEBIAN_MAIL_PACKAGE_DEPENDS=$depends" > "$out/cpack.log") ||
  { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
