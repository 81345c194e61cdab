#!/usr/bin/env bash
# check-exports.sh NM LIBRARY MAP: the library's defined dynamic symbols must be exactly the names
# its version script MAP makes global, nothing more and nothing less.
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
[ $# -eq 3 ] || { echo "usage: $0 NM LIBRARY MAP | --list MAP" >&2; exit 2; }
nm=$1 lib=$2 map=$3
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
