#!/usr/bin/env bash
# check-exports.sh NM LIBRARY MAP [READELF]: the library's defined dynamic symbols must be exactly
# the names its version script MAP makes global, nothing more and nothing less. With READELF, the
# library must also run no code of its own at load or unload: its .init_array and .fini_array
# each hold the one entry of the toolchain's start files and nothing else.
# check-exports.sh --list MAP: prints those names, one a line.
set -eu

# Prints the global names of a version script. The grammar is the linker's: version nodes
# `[tag] { ... } [parent];`, comments /* ... */ and # to the end of the line, and inside a node
# `global:` and `local:` labels, each name ending in `;` (several may share a line). Names before
# any label are global. Anything this check could not compare exactly (a pattern among the global
# names, an `extern "C++"` block) is refused, as is a map that makes nothing global.
global_names() {
  awk '
    function fail(msg) { print FILENAME ": " msg > "/dev/stderr"; failed = 1; exit 2 }
    { text = text $0 "\n" }
    END {
      if (failed) exit 2
      # Comments first, block comments across lines too.
      while ((i = index(text, "/*")) > 0) {
        rest = substr(text, i + 2)
        j = index(rest, "*/")
        if (j == 0) fail("unterminated comment")
        text = substr(text, 1, i - 1) " " substr(rest, j + 2)
      }
      gsub(/#[^\n]*/, "", text)
      # Punctuation becomes tokens of its own.
      gsub(/[{};:]/, " & ", text)
      n = split(text, tok, /[ \t\r\n]+/)
      depth = 0; scope = "global"; count = 0
      for (k = 1; k <= n; k++) {
        t = tok[k]
        if (t == "") continue
        if (t == "{") {
          if (depth++ > 0) fail("nested block (extern \"C++\"?) not supported")
          scope = "global"
        } else if (t == "}") {
          if (--depth < 0) fail("unbalanced }")
        } else if (depth == 0) {
          continue  # a node tag, a parent tag or the ; after a node
        } else if ((t == "global" || t == "local") && tok[k + 1] == ":") {
          scope = t; k++
        } else if (t == ";") {
          continue
        } else if (t == "extern") {
          fail("extern blocks not supported")
        } else if (scope == "global") {
          if (t ~ /[*?\[]/) fail("pattern among the global names: " t)
          if (tok[k + 1] != ";") fail("no ; after " t)
          print t; count++
        }
      }
      if (depth != 0) fail("unbalanced {")
      if (count == 0) fail("no global names")
    }' "$1"
}

if [ "${1:-}" = "--list" ] && [ $# -eq 2 ]; then
  global_names "$2"
  exit
fi
# Checks that LIBRARY's .init_array and .fini_array hold one pointer each (the size of a pointer
# of its ELF class): the entries of the toolchain's start files (frame_dummy,
# __do_global_dtors_aux). Anything more is code of ours run at load or unload: an object at
# namespace scope whose constructor runs, or whose destructor has to be registered, or a function
# marked as a constructor. Lists the functions the arrays point at when it fails.
check_load_code() {
  local readelf=$1 lib=$2 class pointer sections failed=0
  class=$("$readelf" -hW "$lib" | awk -F: '$1 ~ /^ *Class$/ { gsub(/[ \t]/, "", $2); print $2 }')
  case $class in
    ELF32) pointer=4 ;;
    ELF64) pointer=8 ;;
    *) echo "FAIL: $lib: ELF class '$class' not known"; return 1 ;;
  esac
  sections=$("$readelf" -SW "$lib")
  for name in .init_array .fini_array; do
    # "[Nr] Name Type Address Off Size ...": the size is the fourth field after the name.
    local size
    size=$(echo "$sections" |
      awk -v s="$name" '{ for (i = 1; i < NF; i++) if ($i == s) { print $(i + 4); exit } }')
    if [ -z "$size" ]; then
      echo "FAIL: $lib has no $name section: expected the toolchain's entry, $pointer bytes"
      failed=1
    elif [ $((16#$size)) -ne $pointer ]; then
      echo "FAIL: $lib: $name holds $((16#$size)) bytes, expected $pointer (the toolchain's entry" \
           "alone): the library runs code of its own at $([ $name = .init_array ] && echo load || echo unload)"
      failed=1
    fi
  done
  if [ $failed -ne 0 ]; then
    # Each entry is a relative relocation at an address inside the array whose addend is the
    # function's address; nm names the function.
    echo "the functions the arrays call:"
    {
      echo "$sections" | awk '{ for (i = 1; i < NF; i++)
        if ($i == ".init_array" || $i == ".fini_array") print "S", $i, $(i + 2), $(i + 4) }'
      "$readelf" -rW "$lib" | awk '$3 ~ /RELATIVE$/ { print "R", $1, $NF }'
      "$nm" "$lib" | awk 'NF == 3 { print "N", $1, $3 }'
    } | awk '
      function hex(h,   i, v) { h = tolower(h); sub(/^0x/, "", h); v = 0
        for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
        return v }
      $1 == "S" { name[++n] = $2; from[n] = hex($3); to[n] = hex($3) + hex($4) }
      $1 == "R" { at[++r] = hex($2); target[r] = hex($3) }
      $1 == "N" { sym[hex($2)] = $3 }
      END {
        for (k = 1; k <= r; k++) for (j = 1; j <= n; j++)
          if (at[k] >= from[j] && at[k] < to[j])
            printf "  %s: %s\n", name[j],
              (target[k] in sym) ? sym[target[k]] : sprintf("0x%x", target[k])
      }'
    return 1
  fi
  echo "no code of its own at load or unload: .init_array and .fini_array $pointer bytes each"
}

[ $# -eq 3 ] || [ $# -eq 4 ] || {
  echo "usage: $0 NM LIBRARY MAP [READELF] | --list MAP" >&2
  exit 2
}
nm=$1 lib=$2 map=$3 readelf=${4:-}
[ -f "$map" ] || { echo "no version script: $map"; exit 1; }
names=$(global_names "$map") || exit 2
exp=$(echo "$names" | sort -u)
got=$("$nm" -D --defined-only "$lib" | awk 'NF == 3 { print $3 }' | sed 's/@.*//' | sort -u)
if [ "$got" != "$exp" ]; then
  echo "exports of $lib differ from $map (< expected, > found):"
  diff <(echo "$exp") <(echo "$got") || true
  exit 1
fi
echo "$(echo "$got" | wc -l) exports as listed"
[ -z "$readelf" ] || check_load_code "$readelf" "$lib"
