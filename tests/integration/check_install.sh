#!/usr/bin/env bash
# cmake --install lays out the flat install folder: the library and the
# sibling modules side by side, the member service in bin/, the deployment
# settings in Config/.
set -euo pipefail
build="$1"
root="$2"
rm -rf "$root"
cmake --install "$build" --prefix "$root" >/dev/null
missing=0
test -s "$root/Config/tolvid_deploy.ini" || { echo "missing: Config/tolvid_deploy.ini"; exit 1; }
for f in libvekplatform.so libvekexplogin.so VekNetUL.so VekExpData.so Vekbase.so Vekutil.so \
         VekCommon.so bin/member-service; do
  if [ ! -e "$root/$f" ]; then
    echo "missing in install folder: $f"
    missing=1
  fi
done
exit $missing
