#!/bin/bash
# The Windows SDK as a host developer meets it: `kiv_sdk` writes the zip, which
# is unpacked into a fresh Wine prefix of the build's width; its DLLs are
# stripped with their debug information beside them, nothing of the Linux
# layout is in it, the example host builds against the unpacked SDK alone,
# regsvr32 registers the DLL, kiv_register_siblings the stand-ins (reading the
# SDK's samples), and the example receives OnGet.
#
#   windows_sdk_test.sh BUILD_DIR SDK_NAME WINEARCH MINGW_TRIPLE TOOLCHAIN_FILE
set -uo pipefail
build=$1
name=$2
arch=$3
triple=$4
toolchain=$5

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=$arch WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
fail=0
check() { # message, command...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    fail=1
  fi
}
die() {
  echo "FAILED: $*"
  exit 1
}

cmake --build "$build" --target kiv_sdk >"$work/sdk.log" 2>&1 || { cat "$work/sdk.log"; die "kiv_sdk"; }
zip=$build/$name.zip
[ -f "$zip" ] || die "no $zip"

wineboot -i >/dev/null 2>&1
wineserver -w
mkdir -p "$WINEPREFIX/drive_c/sdk"
unzip -q "$zip" -d "$WINEPREFIX/drive_c/sdk" || die "unzip"
sdk=$WINEPREFIX/drive_c/sdk/$name
sdkw="C:\\sdk\\$name"

# Stripped, with the debug information beside each file and linked to it.
for f in bin/KivChannelListGet.dll bin/vorl.dll bin/zmod.dll bin/kiv_register_siblings.exe; do
  sections=$("$triple-objdump" -h "$sdk/$f")
  check "$f carries no debug sections" bash -c "! grep -q ' \.debug_info ' <<<\"\$1\"" _ "$sections"
  check "$f names its debug file" grep -q ' \.gnu_debuglink ' <<<"$sections"
  check "$f.debug holds the debug information" \
    bash -c "'$triple-objdump' -h '$sdk/$f.debug' | grep -q ' \.debug_info '"
done
for f in include/kivchannellist/channel_list_host.h include/kivchannellist/KivChannelListGet_h.h \
  idl/KivChannelListGet.idl idl/KivChannelListGet.tlb README.txt examples/host/host.cpp \
  lib/cmake/KivChannelListGet/KivChannelListGetConfig.cmake; do
  check "the SDK has $f" test -f "$sdk/$f"
done
# (The public header names the Linux file in its Linux half only.)
check "nothing of the Linux layout" \
  bash -c "! find '$sdk' -name '*.pc' -o -name '*.so' -o -name '*.so.*' | grep -q . &&
           ! grep -rq 'libKivChannelListGet.so' '$sdk/lib'"

# The example against the unpacked SDK alone (the toolchain names only the compilers).
cmake -S "$sdk/examples/host" -B "$work/hb" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DKivChannelListGet_DIR="$sdk/lib/cmake/KivChannelListGet" >"$work/hb.log" 2>&1 &&
  cmake --build "$work/hb" >>"$work/hb.log" 2>&1 || { cat "$work/hb.log"; die "building the example"; }

check "regsvr32 registers the DLL" wine regsvr32 /s "$sdkw\\bin\\KivChannelListGet.dll"
check "kiv_register_siblings registers the stand-ins" \
  wine "$sdkw\\bin\\kiv_register_siblings.exe" >/dev/null
out=$(wine "$work/hb/kiv_host_example.exe" --seconds 60 2>&1)
rc=$?
check "the example receives OnGet (exit $rc)" grep -q 'OnGet with' <<<"$out"
# Under code page 936 the first sample channel's name, converted from GBK to
# wide text and written to the pipe as UTF-8: 北京新闻频道.
if grep -q 'code page 936' <<<"$out"; then
  name=$(printf '\xe5\x8c\x97\xe4\xba\xac\xe6\x96\xb0\xe9\x97\xbb\xe9\xa2\x91\xe9\x81\x93')
  check "the example shows the GBK text converted" grep -q "first channel: $name" <<<"$out"
fi
[ $fail = 0 ] || echo "$out"

[ $fail = 0 ] && echo "windows_sdk: all checks passed ($name)"
exit $fail
