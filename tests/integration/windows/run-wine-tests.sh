#!/usr/bin/env bash
# Runs the Windows host tests under Wine on a private X server: once at 96 DPI and once with
# the system DPI set to 144. The Wine prefix is kept in the build folder between runs.
# Usage: run-wine-tests.sh <win32_host_tests.exe> <prefix-dir>
set -euo pipefail
exe=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY
mkdir -p "$WINEPREFIX"

xvfb-run -a -s "-screen 0 2560x1600x24" bash -c '
  set -e
  wine reg delete "HKCU\\Control Panel\\Desktop" /v LogPixels /f >/dev/null 2>&1 || true
  wineserver -w
  wine "$1" --dpi 96
  wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
  wineserver -w
  status=0
  wine "$1" --dpi 144 || status=$?
  wine reg delete "HKCU\\Control Panel\\Desktop" /v LogPixels /f >/dev/null 2>&1 || true
  wineserver -w
  exit $status' run-wine-tests "$exe"
