#!/bin/bash
# regsvr32 of the module under Wine, in the WINEPREFIX of the environment:
# registering writes exactly the expected keys (a reg export compared with
# the expected table), registering twice gives the same keys, LoadRegTypeLib
# finds the type library, and regsvr32 /u removes the keys again, leaving
# CLSID and AppID, also when run twice.
#
#   registration_test.sh DLL EXPECTED.reg TYPELIB_TESTS.exe
set -uo pipefail
dll=$1
expected=$2
typelib_tests=$3
: "${WINEPREFIX:?the test runs in the WINEPREFIX of the environment}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # message, command...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    fail=1
  fi
}

dllw=$(winepath -w "$dll")
# `wine reg` is the 32-bit reg.exe; a 64-bit module registers in the 64-bit
# view of the registry and its type library under "win64".
view=
syskind=win32
if x86_64-w64-mingw32-objdump -f "$dll" 2>/dev/null | grep -q 'pei-x86-64'; then
  view=/reg:64
  syskind=win64
fi
# Registry form of the path, as reg export writes it (backslashes doubled).
dllreg=${dllw//\\/\\\\}

keys=(
  'AppID\{6A0E3B57-8D2C-4F7A-9B41-2E5C7318A007}'
  'AppID\KivChannelListGet.DLL'
  'KivChannelListGet.ChannelList.1'
  'KivChannelListGet.ChannelList'
  'CLSID\{6A0E3B52-8D2C-4F7A-9B41-2E5C7318A002}'
  'KivChannelListGet.BulletinBoard.1'
  'KivChannelListGet.BulletinBoard'
  'CLSID\{6A0E3B53-8D2C-4F7A-9B41-2E5C7318A003}'
)

# The exported keys as UTF-8 text without the file header, in the order above.
export_keys() {
  local out=$1 i=0
  : >"$out"
  for k in "${keys[@]}"; do
    i=$((i + 1))
    if wine reg export "HKEY_CLASSES_ROOT\\$k" "$work/k$i.reg" /y $view >/dev/null 2>&1; then
      iconv -f UTF-16 -t UTF-8 "$work/k$i.reg" | tr -d '\r' | grep -v '^Windows Registry Editor' |
        sed '/^$/d' >>"$out"
    else
      echo "(missing) $k" >>"$out"
    fi
  done
}

key_exists() { wine reg query "HKEY_CLASSES_ROOT\\$1" $view >/dev/null 2>&1; }

# (sed reads a backslash in the replacement as an escape: doubled once more)
sed "s|@MODULE@|${dllreg//\\/\\\\}|g" "$expected" | sed '/^#/d;/^$/d' >"$work/expected.txt"

# From a clean state: whatever an earlier run left goes first.
wine regsvr32 /u /s "$dllw" >/dev/null 2>&1

check "regsvr32 /s exits 0" wine regsvr32 /s "$dllw"
export_keys "$work/first.txt"
check "the registered keys are the expected ones" diff -u "$work/expected.txt" "$work/first.txt"

if [ "$view" = /reg:64 ]; then
  check "the 64-bit module's class is not in the 32-bit view" \
    bash -c "! wine reg query 'HKEY_CLASSES_ROOT\\CLSID\\{6A0E3B52-8D2C-4F7A-9B41-2E5C7318A002}' /reg:32 >/dev/null 2>&1"
fi
check "the type library is registered for $syskind" \
  key_exists "TypeLib\\{6A0E3B51-8D2C-4F7A-9B41-2E5C7318A001}\\1.0\\0\\$syskind"

check "a second regsvr32 /s exits 0" wine regsvr32 /s "$dllw"
export_keys "$work/second.txt"
check "registering twice leaves the same keys" diff -u "$work/first.txt" "$work/second.txt"

check "LoadRegTypeLib finds the type library, with its GUIDs, DISPIDs and vtable" \
  wine "$typelib_tests" --gtest_filter='Registered/*' --gtest_brief=1

check "regsvr32 /u /s exits 0" wine regsvr32 /u /s "$dllw"
for k in "${keys[@]}" 'TypeLib\{6A0E3B51-8D2C-4F7A-9B41-2E5C7318A001}'; do
  check "regsvr32 /u removes $k" bash -c "! wine reg query 'HKEY_CLASSES_ROOT\\$k' $view >/dev/null 2>&1"
done
check "CLSID stays" key_exists CLSID
check "AppID stays" key_exists AppID
check "a second regsvr32 /u /s exits 0" wine regsvr32 /u /s "$dllw"

[ $fail = 0 ] && echo "registration: all checks passed"
exit $fail
