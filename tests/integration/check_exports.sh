#!/usr/bin/env bash
# The library exports exactly CreateExpLogin, CreateVekLoginMgr and
# InstallTolvidPackage (defined dynamic symbols of type T).
set -euo pipefail
lib="$1"
found=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | sort | tr '\n' ' ')
want="CreateExpLogin CreateVekLoginMgr InstallTolvidPackage "
if [ "$found" != "$want" ]; then
  echo "exported: $found"
  echo "expected: $want"
  exit 1
fi
