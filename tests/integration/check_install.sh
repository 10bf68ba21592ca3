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
         VekCommon.so VekLogin.so utils/VekUHelper utils/DozEruzerAda bin/member-service; do
  if [ ! -e "$root/$f" ]; then
    echo "missing in install folder: $f"
    missing=1
  fi
done
# The helper programs run from the install folder alone and log their
# arguments in the user data folder.
data="$root/.helper-data"
for f in VekUHelper DozEruzerAda; do
  rm -rf "$data"
  if ! XDG_DATA_HOME="$data" "$root/utils/$f" "\\from=tolv" "two words"; then
    echo "does not run from the install folder: utils/$f"
    missing=1
  elif [ "$(cat "$data/Vektolv/tolvid/helper_launches.log")" != "$(printf '%s\t%s\t%s' "$f" '\\from=tolv' 'two words')" ]; then
    echo "unexpected launch log of utils/$f: $(cat "$data/Vektolv/tolvid/helper_launches.log")"
    missing=1
  fi
done
rm -rf "$data"
exit $missing
