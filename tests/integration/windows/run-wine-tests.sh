#!/usr/bin/env bash
# Runs the Windows host tests under Wine: once at 96 DPI and once with the system DPI set to 144.
# The Wine prefix is kept in the build folder between runs.
# Usage: run-wine-tests.sh <win32_host_tests.exe> <prefix-dir>, on a private X server (ctest runs
# it through run_isolated --x11, which also ends the wineserver with the test).
set -euo pipefail
exe=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
[ -n "${DISPLAY:-}" ] || { echo "needs a private X server (run_isolated --x11)" >&2; exit 1; }
mkdir -p "$WINEPREFIX"

wine reg delete "HKCU\\Control Panel\\Desktop" /v LogPixels /f >/dev/null 2>&1 || true
wineserver -w
wine "$exe" --dpi 96
wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
wineserver -w
status=0
wine "$exe" --dpi 144 || status=$?
wine reg delete "HKCU\\Control Panel\\Desktop" /v LogPixels /f >/dev/null 2>&1 || true
wineserver -w
exit $status
