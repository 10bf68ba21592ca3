#!/usr/bin/env bash
# Every ```cpp block of the README (or of one of its "## " sections) is a
# translation unit that compiles against the public headers alone.
#   check_readme_snippets.sh <README.md> <include dir> <c++ compiler> [section title]
set -euo pipefail
readme="$1" include="$2" cxx="$3" section="${4:-}"
work=$(mktemp -d /tmp/readme-snippets-XXXXXX)
trap 'rm -rf "$work"' EXIT
# Writes block N to $work/snippet_N.cc; a block left open is an error.
awk -v dir="$work" -v section="$section" '
  /^## / { inside = (section == "" || substr($0, 4) == section) }
  /^```cpp[[:space:]]*$/ { if (inside) { n++; file = dir "/snippet_" n ".cc"; in_block = 1; line = NR } next }
  /^```/ { if (in_block) { in_block = 0; close(file) } next }
  in_block { print > file }
  END { if (in_block) { print "unterminated cpp block at line " line > "/dev/stderr"; exit 1 }
        print n + 0 > (dir "/count") }
' "$readme"
count=$(cat "$work/count")
if [ "$count" = 0 ]; then
  echo "no cpp block found${section:+ in section \"$section\"}"
  exit 1
fi
failed=0
for ((i = 1; i <= count; i++)); do
  if ! "$cxx" -std=c++20 -Wall -Wextra -Werror -I"$include" -c "$work/snippet_$i.cc" \
    -o "$work/snippet_$i.o" 2>"$work/errors"; then
    echo "cpp block $i of $readme does not compile:"
    cat "$work/errors"
    failed=1
  fi
done
exit $failed
