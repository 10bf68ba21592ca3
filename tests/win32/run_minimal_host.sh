#!/usr/bin/env bash
# Runs the example host under Wine as a user runs it, against the Linux member
# service the fixture of this folder started, with runtime folders of its own
# that it removes after. Passes when the host signed the demo user in.
#   run_minimal_host.sh <minimal_host.exe> <stage folder> <service folder>
set -euo pipefail
host="$1"
stage="$2"
service="$3"
work="$(mktemp -d /tmp/vek-minimal-host.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/runtime"
# The host finds the library's modules beside the library, as an installed
# host without an App Paths value does; a value another test program left in
# the shared registry of the Wine prefix would name its removed folder.
wine reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Vektolv.exe' \
  /v Path /f /reg:32 >/dev/null 2>&1 || true
status=0
# Programs under Wine see the Linux file system as drive Z:.
VEK_RUNTIME_DIR="Z:$work/runtime" VEK_DEPLOY_CONFIG="Z:$service/deploy.ini" WINEPATH="$stage" \
  wine "$host" >"$work/out" 2>&1 || status=$?
cat "$work/out"
if [ "$status" -ne 0 ]; then
  echo "minimal_host exited with $status" >&2
  exit 1
fi
grep -q '^signed in: product tolv, account 100000001' "$work/out"
