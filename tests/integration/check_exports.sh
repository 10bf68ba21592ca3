#!/usr/bin/env bash
# The library exports exactly CreateExpLogin, CreateVekLoginMgr and
# InstallTolvidPackage (defined dynamic symbols of type T); the platform
# library exports every C function its public header declares, so hosts
# built against the installed headers link.
#   check_exports.sh <libvekexplogin> <libvekplatform> <tolvid/platform.h>
set -euo pipefail
lib="$1"
platform="$2"
header="$3"
found=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | sort | tr '\n' ' ')
want="CreateExpLogin CreateVekLoginMgr InstallTolvidPackage "
if [ "$found" != "$want" ]; then
  echo "exported: $found"
  echo "expected: $want"
  exit 1
fi
declared=$(grep -v '^#' "$header" | grep -o 'VEK_PLATFORM_API [^(]*(' | sed 's/($//; s/.*[ *]//' | sort -u)
[ -n "$declared" ] || { echo "no declaration found in $header"; exit 1; }
exported=$(nm -D --defined-only "$platform" | awk '$2 == "T" {print $3}')
missing=0
for name in $declared; do
  if ! grep -qx "$name" <<<"$exported"; then
    echo "declared in platform.h, not exported by $(basename "$platform"): $name"
    missing=1
  fi
done
exit $missing
