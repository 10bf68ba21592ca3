#!/usr/bin/env bash
# A host developer's view of the install folder, after it was copied
# elsewhere: every run path is relative ($ORIGIN), the copied member service
# runs, a consumer project configured with find_package(tolvid) against the
# copy builds and signs the demo user in with the copy's own deployment
# settings (the library finds its install folder beside itself), and the same
# example built with pkg-config's flags does too.
#   check_package.sh <build dir> <source dir> <work dir> <generator> <c++ compiler>
#                    <c++ flags> <exe linker flags>
set -euo pipefail
build="$1" source="$2" work="$3" generator="$4" cxx="$5" cxx_flags="$6" link_flags="$7"
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/first" >/dev/null
cp -a "$work/first" "$work/moved"
rm -rf "$work/first"
root="$work/moved"
failed=0
fail() {
  echo "$*"
  failed=1
}

# Only relative run paths: nothing points back at the build or first install.
while IFS= read -r -d '' file; do
  if head -c 4 "$file" | grep -q 'ELF'; then
    paths=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p')
    IFS=: read -ra parts <<<"$paths"
    for p in "${parts[@]}"; do
      case "$p" in
        '$ORIGIN' | '$ORIGIN/'*) ;;
        *) fail "absolute run path in ${file#$root/}: $p" ;;
      esac
    done
  fi
done < <(find "$root" -type f -print0)

# Private folders for every process started here.
for d in runtime data config registry; do mkdir -p "$work/$d"; done
chmod 700 "$work/runtime"
export VEK_RUNTIME_DIR="$work/runtime" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" VEK_REGISTRY_DIR="$work/registry"
unset VEK_DEPLOY_CONFIG

# The copied member service, on a free port with the copy's settings; the
# settings' hosts then name that port. It stops when this script's end of
# its standard input closes.
coproc service { exec "$root/bin/member-service" --port 0 --stop-on-stdin-eof \
  --deploy-config "$root/Config/tolvid_deploy.ini" --generate; }
service_pid=$service_PID
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
line=""
read -r -t 20 -u "${service[0]}" line || true
port=${line#listening on 127.0.0.1:}
if [ -z "$line" ] || [ "$port" = "$line" ]; then
  echo "the copied member service did not start: '$line'"
  exit 1
fi
sed -i "s/=127\.0\.0\.1:8080\$/=127.0.0.1:$port/" "$root/Config/tolvid_deploy.ini"

# Runs a host program; it must sign the demo user in.
expect_sign_in() {
  local what="$1" program="$2" output
  if ! output=$("$program" 2>&1); then
    fail "$what: the example host failed: $output"
  elif [ "${output#signed in: }" = "$output" ]; then
    fail "$what: unexpected output: $output"
  fi
}

# find_package against the copy.
if cmake -S "$source/examples" -B "$work/consumer" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
  -DCMAKE_PREFIX_PATH="$root" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
  expect_sign_in "find_package" "$work/consumer/minimal_host"
else
  fail "the find_package consumer did not build:"
  cat "$work/consumer.log"
fi

# pkg-config against the copy.
export PKG_CONFIG_PATH="$root/lib/pkgconfig"
version=$(pkg-config --modversion tolvid || true)
[ -n "$version" ] || fail "pkg-config does not find tolvid in the copy"
read -ra flags <<<"$(pkg-config --cflags --libs tolvid)"
libdir=$(pkg-config --variable=libdir tolvid)
read -ra extra <<<"$cxx_flags $link_flags"
if "$cxx" -std=c++20 -Wall -Wextra -Werror "${extra[@]}" "$source/examples/minimal_host.cc" \
  -o "$work/pc_minimal_host" "${flags[@]}" -Wl,-rpath,"$libdir" 2>"$work/pc.log"; then
  expect_sign_in "pkg-config" "$work/pc_minimal_host"
else
  fail "the pkg-config build failed:"
  cat "$work/pc.log"
fi

exec {service[1]}>&-
wait "$service_pid" || true
trap - EXIT
[ "$failed" = 0 ] && rm -rf "$work"
exit $failed
