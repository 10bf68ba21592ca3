#!/usr/bin/env bash
# cmake --install lays out the flat install folder: the library and the
# sibling modules side by side, the member service in bin/, the deployment
# settings in Config/, and for host developers the public headers, the CMake
# package and the pkg-config file. The two libraries that hosts link carry
# the versioned file name libX.so.<version>, its SONAME link libX.so.<major>
# and the link libX.so; the sibling modules, loaded by file name, keep theirs.
#   check_install.sh <build dir> <install root> <version> <major version>
set -euo pipefail
build="$1"
root="$2"
version="$3"
major="$4"
rm -rf "$root"
cmake --install "$build" --prefix "$root" >/dev/null
missing=0
test -s "$root/Config/tolvid_deploy.ini" || { echo "missing: Config/tolvid_deploy.ini"; exit 1; }
for f in libvekplatform.so libvekexplogin.so VekNetUL.so VekExpData.so Vekbase.so Vekutil.so \
         VekCommon.so VekLogin.so utils/VekUHelper utils/DozEruzerAda bin/member-service \
         include/tolvid/tolvid.h include/tolvid/exp_login.h include/tolvid/login_mgr.h \
         include/tolvid/records.h include/tolvid/platform.h include/tolvid/segment_format.h \
         include/tolvid/segment_reader.h lib/cmake/tolvid/tolvidConfig.cmake \
         lib/cmake/tolvid/tolvidConfigVersion.cmake lib/cmake/tolvid/tolvidTargets.cmake \
         lib/pkgconfig/tolvid.pc; do
  if [ ! -e "$root/$f" ]; then
    echo "missing in install folder: $f"
    missing=1
  fi
done
for lib in libvekexplogin libvekplatform; do
  [ -f "$root/$lib.so.$version" ] && [ ! -L "$root/$lib.so.$version" ] ||
    { echo "not a file: $lib.so.$version"; missing=1; }
  [ "$(readlink "$root/$lib.so.$major")" = "$lib.so.$version" ] ||
    { echo "$lib.so.$major does not link to $lib.so.$version"; missing=1; }
  [ "$(readlink "$root/$lib.so")" = "$lib.so.$major" ] ||
    { echo "$lib.so does not link to $lib.so.$major"; missing=1; }
  soname=$(readelf -d "$root/$lib.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$lib.so.$major" ] || { echo "SONAME of $lib: '$soname'"; missing=1; }
done
for module in VekNetUL.so VekExpData.so Vekbase.so Vekutil.so VekCommon.so VekLogin.so; do
  [ ! -L "$root/$module" ] || { echo "a link, not the module: $module"; missing=1; }
  # Modules and programs need the platform library by its SONAME.
  if readelf -d "$root/$module" | grep -q 'NEEDED.*\[libvekplatform\.so\]'; then
    echo "$module needs the unversioned libvekplatform.so"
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
