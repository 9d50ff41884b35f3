#!/usr/bin/env bash
# make demo: registers the library and the stand-in sibling libraries in a demo
# prefix of the build tree, points the stand-ins at the shipped samples (no
# server needed) and runs the host once: its messages, progress and the summary
# of the first channel list, which it writes to a file.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
demo=$build/demo
export KIV_PREFIX=$demo/prefix
rm -rf "$demo"
mkdir -p "$KIV_PREFIX/windows"
# Code page 936 (the Chinese lists) and a viewer with enough use time for
# every channel of the samples.
printf '[system]\nacp=936\n' > "$KIV_PREFIX/system.ini"
printf '[stat]\ntotalusedsec=100000\n[vstat]\ntotalusedsec=100000\n' \
  > "$KIV_PREFIX/windows/kivnetwork.ini"
"$build/tools/kivhost" --register --lib "$build/component/libKivChannelListGet.so"
"$build/standins/kiv_register_siblings" --vorl "$build/standins/libvorl.so" \
  --zmod "$build/standins/libzmod.so" --source "file://$src/samples"
"$build/tools/kivhost" --once --timeout 60 --out "$demo/channel_list.xml"
echo "The channel list is in $demo/channel_list.xml (the prefix: $KIV_PREFIX)."
echo "Again by hand:  KIV_PREFIX=$KIV_PREFIX $build/tools/kivhost --once --print"
