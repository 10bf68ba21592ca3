#!/usr/bin/env bash
# The demo from an install folder alone: cmake --install puts vekexp in bin/,
# and it finds the library one folder up and the member service beside it.
set -euo pipefail
build="$1"
root="$(mktemp -d /tmp/vekexp-install-XXXXXX)"
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root" >/dev/null
test -x "$root/bin/vekexp" || { echo "missing in install folder: bin/vekexp"; exit 1; }
"$root/bin/vekexp" --version
out="$("$root/bin/vekexp" demo --json --home "$root/home")"
echo "$out" | tail -1 | grep -q '"event":"done","failed":\[\],"ok":true' || {
  echo "the installed demo did not succeed:"
  echo "$out"
  exit 1
}
