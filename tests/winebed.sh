#!/usr/bin/env bash
# Runs a command inside a fresh private 64-bit Wine prefix: quiet, headless
# (null graphics driver), one persistent wineserver, removed at the end.
# Usage: tests/winebed.sh BIN_DIR COMMAND [ARGS...]
# Every tests/bed.d/*.sh is sourced after boot, with $BIN (the build's bin
# folder, holding the DLL and the stand-ins) and the Wine variables set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BIN=$(cd "$1" && pwd); shift
bed=$(mktemp -d /tmp/docconv-bed.XXXXXX)
export WINEPREFIX=$bed/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DOCCONV_BED=$bed
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$bed"
}
trap cleanup EXIT
# One wineserver for the whole run, warmed up once, with its streams detached.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
# The desktop process chose its graphics driver at boot, before the key above
# existed: restart the server so the desktop comes up again with the null driver.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit 0 </dev/null >/dev/null 2>&1
for part in "$here"/bed.d/*.sh; do
  [ -e "$part" ] || continue
  # shellcheck source=/dev/null
  . "$part"
done
"$@"
