#!/usr/bin/env bash
# Runs the Linux build of the member service for the Windows tests, on a free
# loopback port, from the ctest fixture of this folder.
#   member_service_fixture.sh start <member-service> <folder>
#   member_service_fixture.sh stop <folder>
# <folder> gets deploy.ini (the settings the service wrote), port and pid.
set -euo pipefail
case "$1" in
  start)
    program="$2"
    folder="$3"
    if [ ! -x "$program" ]; then
      echo "no Linux member service at $program: build it first" \
           "(cmake --build --preset default --target member-service)" >&2
      exit 1
    fi
    rm -rf "$folder"
    mkdir -p "$folder"
    # setsid: the service outlives this script and ctest's wait for it.
    setsid "$program" --port 0 --write-deploy-config "$folder/deploy.ini" --levels 7 \
      </dev/null >"$folder/service.log" 2>&1 &
    echo $! >"$folder/pid"
    line="$(timeout 10 tail -n +1 -f "$folder/service.log" | grep -m1 -o 'listening on 127\.0\.0\.1:[0-9]*' || true)"
    if [ -z "$line" ]; then
      echo "the member service did not start:" >&2
      cat "$folder/service.log" >&2
      kill "$(cat "$folder/pid")" 2>/dev/null || true
      exit 1
    fi
    echo "${line##*:}" >"$folder/port"
    ;;
  stop)
    folder="$2"
    if [ -e "$folder/pid" ]; then
      kill "$(cat "$folder/pid")" 2>/dev/null || true
      rm -f "$folder/pid"
    fi
    ;;
  *)
    echo "usage: $0 start <member-service> <folder> | stop <folder>" >&2
    exit 2
    ;;
esac
