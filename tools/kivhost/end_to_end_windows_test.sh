#!/bin/bash
# kivhost.exe end to end under Wine, in the WINEPREFIX of the environment:
# --demo registers the module (DllRegisterServer, as regsvr32 does) and the
# stand-ins, ChannelList is created by ProgID, and the lists come from a local
# HTTP server on 127.0.0.1 through WinHTTP. The OnGet text must be
# byte-identical to what the Linux build's `kivlist compose` writes for the
# same files, also after a second Start, through both fetch paths, and so must
# --print's standard output; the last Release must let CoFreeUnusedLibraries
# unload the module. --demo keeps a viewer's own region and use time and takes
# back everything it wrote.
#
# The lists are the shipped live samples with two things taken out that make
# the composed list depend on chance rather than on the files: the <Group>
# elements (of a group the library publishes a member picked at random), and
# the details the frequently-varying list gives for channels of the fixed list
# (whichever of the two lists the service happens to parse last wins).
#
#   end_to_end_test.sh KIVHOST_EXE LINUX_KIVLIST SAMPLES_DIR MODULE_DLL
set -uo pipefail
kivhost=$1
kivlist=$2
samples=$3
module=$4
: "${WINEPREFIX:?the test runs in the WINEPREFIX of the environment}"
# The Chinese lists: the ANSI code page 936, whatever the run's locale.
export LC_ALL=zh_CN.UTF-8
if [ ! -x "$kivlist" ]; then
  echo "FAILED: the Linux kivlist ($kivlist) is missing; build the Linux tree first (make build)"
  exit 1
fi

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  wine regsvr32 /u /s "$(winepath -w "$module")" >/dev/null 2>&1
  wine reg delete 'HKEY_CLASSES_ROOT\Zelvo.VORL' /f >/dev/null 2>&1
  wine reg delete 'HKEY_CLASSES_ROOT\zelvo\XMLFactory' /f >/dev/null 2>&1
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() { # message, command...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    fail=1
  fi
}

python3 - "$samples" "$work/lists" <<'PY'
import gzip, os, re, sys
src, dst = sys.argv[1:3]
os.makedirs(dst)
def read(name):
    with open(os.path.join(src, name), "rb") as f:
        return gzip.decompress(f.read())
def write(name, text):
    with open(os.path.join(dst, name), "wb") as f:
        f.write(gzip.compress(text, mtime=0))
fixed = re.sub(rb"[ \t]*<Group [^>]*/>\r?\n", b"", read("channels_fixed.xml.gz"))
fixed_ids = set(re.findall(rb'<ID ID="(\d+)"', fixed))
def bare(m):
    return m.group(1) + b"/>" if m.group(2) in fixed_ids else m.group(0)
frequent = re.sub(rb'(<Channel ID="(\d+)"[^>/]*)>.*?</Channel>', bare,
                  read("channels_frequentvary.xml.gz"), flags=re.S)
write("channels_fixed.xml.gz", fixed)
write("channels_frequentvary.xml.gz", frequent)
write("channels_timevary.xml.gz", read("channels_timevary.xml.gz"))
PY

compose() {
  "$kivlist" compose --fixed "$work/lists/channels_fixed.xml.gz" \
    --timevary "$work/lists/channels_timevary.xml.gz" \
    --frequent "$work/lists/channels_frequentvary.xml.gz" --codepage 936 \
    --country CN --province Beijing --city Beijing --net Telecom --used 100000
}
compose >"$work/expected.xml"
compose >"$work/expected2.xml"
check "kivlist compose is deterministic for the lists" cmp -s "$work/expected.xml" "$work/expected2.xml"

python3 -u -c '
import http.server, os, sys
os.chdir(sys.argv[1])
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
print(s.server_address[1])
s.serve_forever()
' "$work/lists" >"$work/port" 2>"$work/server.log" &
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
[ -n "$port" ] || { echo "FAILED: the HTTP server did not start"; exit 1; }

for path in p2p module; do
  opt=
  [ $path = module ] && opt=--module
  out="$work/list_$path.xml"
  : >"$work/server.log"
  wine "$kivhost" --demo --source "http://127.0.0.1:$port" $opt --restart \
    --out "$(winepath -w "$out")" >"$work/host_$path.txt" 2>&1
  rc=$?
  sed 's/^/  /' "$work/host_$path.txt"
  check "$path: kivhost.exe exits 0 (got $rc)" [ $rc = 0 ]
  check "$path: a list after the first Start" grep -q '^list 1,' "$work/host_$path.txt"
  check "$path: a list after the second Start" grep -q '^list 2,' "$work/host_$path.txt"
  check "$path: the OnGet text is byte-identical to kivlist compose" \
    cmp "$work/expected.xml" "$out"
  check "$path: the first list has the same size" \
    grep -q "^list 1,.* $(stat -c %s "$work/expected.xml") bytes" "$work/host_$path.txt"
  for f in channels_fixed channels_timevary channels_frequentvary; do
    check "$path: $f.xml.gz came from the HTTP server" \
      grep -q "\"GET /$f.xml.gz HTTP/1.1\" \(200\|304\)" "$work/server.log"
  done
  check "$path: the last Release lets CoFreeUnusedLibraries unload the module" \
    grep -q 'module unloaded after the last Release: yes' "$work/host_$path.txt"
done

# Nothing of the demo stays behind.
ini="$WINEPREFIX/drive_c/windows/kivnetwork.ini"
check "the demo unregistered the component it registered" \
  bash -c "! wine reg query 'HKEY_CLASSES_ROOT\\KivChannelListGet.ChannelList' >/dev/null 2>&1"
check "the demo removed the stand-ins' keys it made" \
  bash -c "! wine reg query 'HKEY_CLASSES_ROOT\\Zelvo.VORL' >/dev/null 2>&1"
check "the demo removed the kivnetwork.ini it made" [ ! -e "$ini" ]

# --print: the list alone on standard output, byte for byte as on Linux.
wine "$kivhost" --demo --source "http://127.0.0.1:$port" --print \
  >"$work/print.xml" 2>"$work/print_status.txt"
rc=$?
check "--print: exits 0 (got $rc)" [ $rc = 0 ]
check "--print: standard output is byte-identical to kivlist compose" \
  cmp "$work/expected.xml" "$work/print.xml"
check "--print: the status lines go to standard error" grep -q '^list 1,' "$work/print_status.txt"

# A viewer's own region and use time: kept, and still there afterwards.
wine reg add 'HKEY_CLASSES_ROOT\Zelvo.VORL' /v city /d Shanghai /f >/dev/null 2>&1
printf '[stat]\r\ntotalusedsec=7\r\n' >"$ini"
# (Whether this viewer sees any channel is beside the point: no list is fine.)
wine "$kivhost" --demo --source "http://127.0.0.1:$port" --timeout 15 >"$work/own.txt" 2>&1
rc=$?
sed 's/^/  /' "$work/own.txt"
check "own viewer: exits 0 or 4 (got $rc)" [ $rc = 0 -o $rc = 4 ]
check "own viewer: the region is kept" \
  bash -c "wine reg query 'HKEY_CLASSES_ROOT\\Zelvo.VORL' /v city 2>/dev/null | grep -q Shanghai"
check "own viewer: the demo's region was not added" \
  bash -c "! wine reg query 'HKEY_CLASSES_ROOT\\Zelvo.VORL' /v country >/dev/null 2>&1"
check "own viewer: the stand-in path was taken back" \
  bash -c "! wine reg query 'HKEY_CLASSES_ROOT\\Zelvo.VORL' /ve 2>/dev/null | grep -qi 'vorl\\.dll'"
check "own viewer: [stat] use time kept, [vstat] taken back" \
  bash -c "tr -d '\\r' <'$ini' | grep -qx 'totalusedsec=7' && ! grep -qi vstat '$ini'"
wine reg delete 'HKEY_CLASSES_ROOT\Zelvo.VORL' /f >/dev/null 2>&1
rm -f "$ini"

[ $fail = 0 ] && echo "end to end: all checks passed"
exit $fail
