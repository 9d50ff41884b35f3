#!/usr/bin/env bash
# Runs the demo host against the sample lists. Until the host program exists
# this says so and fails.
set -euo pipefail
build=${1:-build/release}
if [ ! -x "$build/tools/kivhost" ] || [ ! -e "$build/component/libKivChannelListGet.so" ]; then
  echo "The demo host program (kivhost) is not built yet; nothing to run." >&2
  exit 1
fi
exec "$build/tools/kivhost" --demo
