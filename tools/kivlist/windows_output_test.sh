#!/bin/bash
# kivlist.exe under Wine against the Linux build's kivlist: compose and decode
# write the same bytes (binary standard output: no CR before LF), messages go
# to standard error, and version is converted (UTF-8 into a pipe). The group
# picks are made repeatable (--seed) and the code page is fixed (--codepage),
# since a Windows process cannot choose its system code page.
# usage: windows_output_test.sh KIVLIST_EXE LINUX_KIVLIST SAMPLES
set -u
exe=$1
linux=$2
samples=$3
if [ ! -x "$linux" ]; then
  echo "FAILED: the Linux kivlist ($linux) is missing; build the Linux tree first (make build)"
  exit 1
fi
work=$(mktemp -d -t kivlist-win-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

cp "$samples"/*.xml.gz "$work/"
cd "$work" || exit 1
for fam in channels vodchannels; do
  args=(compose --fixed ${fam}_fixed.xml.gz --timevary ${fam}_timevary.xml.gz
        --frequent ${fam}_frequentvary.xml.gz --country CN --used 100000
        --seed 42 --codepage 936)
  [ "$fam" = vodchannels ] && args+=(--vod)
  "$linux" "${args[@]}" > "linux_$fam.xml" 2> "linux_$fam.err"
  wine "$exe" "${args[@]}" > "win_$fam.xml" 2> "win_$fam.err"
  check "$fam: compose writes Linux's bytes ($(stat -c %s "linux_$fam.xml") bytes)" \
    cmp -s "linux_$fam.xml" "win_$fam.xml"
  "$linux" decode ${fam}_fixed.xml.gz > "linux_$fam.dec" 2>/dev/null
  wine "$exe" decode ${fam}_fixed.xml.gz > "win_$fam.dec" 2>/dev/null
  check "$fam: decode writes Linux's bytes" cmp -s "linux_$fam.dec" "win_$fam.dec"
done
wine "$exe" version > win_version.txt 2>/dev/null
check "version is UTF-8 into a pipe" \
  grep -q "FileDescription: Kiv网络电视 频道列表库" win_version.txt
wine "$exe" --version > win_v.txt 2>/dev/null
check "--version exits 0" grep -q "^kivlist " win_v.txt
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
