#!/usr/bin/env bash
# cmake --install lays out the flat install folder: the library and the
# sibling modules side by side, programs in bin/ and utils/.
set -euo pipefail
build="$1"
root="$2"
rm -rf "$root"
cmake --install "$build" --prefix "$root" >/dev/null
missing=0
test -s "$root/Config/tolvid_deploy.ini" || { echo "missing: Config/tolvid_deploy.ini"; exit 1; }
for f in libvekplatform.so libvekexplogin.so VekNetUL.so VekExpData.so Vekbase.so Vekutil.so \
         VekCommon.so bin/member-service; do
  # A file is required once the build has the target that makes it.
  src_name=$(basename "$f")
  if [ -e "$build/stage/$src_name" ] || [ -e "$build/stage/bin/$src_name" ]; then
    if [ ! -e "$root/$f" ]; then
      echo "missing in install folder: $f"
      missing=1
    fi
  fi
done
exit $missing
