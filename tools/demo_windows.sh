#!/usr/bin/env bash
# make demo-windows: kivhost.exe --demo under Wine, in a fresh 32-bit prefix of
# its own (removed afterwards; KEEP_PREFIX=1 keeps it and says where), with the
# ANSI code page 936. The demo registers KivChannelListGet.dll and the
# stand-ins in that prefix, serves the sample lists through vorl.dll and
# prints what the host receives.
set -euo pipefail
build=${1:-build/windows}
host=$build/tools/kivhost.exe
if [ ! -f "$host" ]; then
  echo "kivhost.exe is not built ($host); run make windows first." >&2
  exit 1
fi
prefix=$(mktemp -d /tmp/kiv-wine-demo.XXXXXX)
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  if [ -n "${KEEP_PREFIX:-}" ]; then
    echo "Wine prefix kept: $prefix"
  else
    rm -rf "$prefix"
  fi
}
trap cleanup EXIT
export WINEARCH=win32 WINEPREFIX=$prefix WINEDEBUG=-all
echo "Creating a Wine prefix in $prefix ..."
wineboot -i >/dev/null 2>&1
wineserver -w
LC_ALL=zh_CN.UTF-8 wine "$host" --demo "${@:2}" 2> >(grep -v 'setlocale' >&2)
