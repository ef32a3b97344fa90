#!/usr/bin/env bash
# The documentation against the tree: every "./quillet WORD" that README.md and docs/*.md name is
# a command ./quillet knows, and every relative Markdown link (outside code blocks) leads to a
# file or folder of the tree, and to a heading of that page when it names one. Prints each one
# that does not, and exits 1 if there is any.
#
#   docs_check.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: docs_check.sh SOURCE_DIR}
cd "$root"

# The anchors a Markdown page's headings give, one a line, as the usual renderers make them:
# lower case, punctuation but "-" and "_" dropped, each space a "-".
anchors() {
  awk '/^[[:space:]]*```/ { fenced = !fenced; next } !fenced && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# The commands: the patterns of the case that dispatches them, the last one in ./quillet.
commands=$(awk '
  /^case "\$cmd" in/ { n++; block = "" ; inside = 1; next }
  inside && /^esac/ { inside = 0; last = block; next }
  inside { block = block "\n" $0 }
  END { print last }' quillet |
  sed -n 's/^[[:space:]]*\([^)[:space:]]*\)).*/\1/p' | tr '|' '\n' | tr -d '"' | grep -v '^\*\?$')
[ -n "$commands" ] || { echo "found no commands in ./quillet's dispatch"; exit 1; }

faults=0
fault() { echo "$1"; faults=$((faults + 1)); }

for doc in README.md docs/*.md; do
  [ -f "$doc" ] || continue
  dir=$(dirname "$doc")
  # ./quillet WORD, code blocks included: that is where the commands are shown.
  while IFS=: read -r line word; do
    grep -qxF -- "$word" <<<"$commands" ||
      fault "$doc:$line: ./quillet $word: ./quillet has no such command"
  done < <(grep -no '\./quillet [a-z][a-z-]*' "$doc" | sed 's/:\.\/quillet /:/')
  # [text](target) and ![alt](target) outside fenced code blocks.
  while IFS=$'\t' read -r line target; do
    case "$target" in
      http://* | https://* | mailto:*) continue ;;
    esac
    path=${target%%#*}
    path=${path%% *}
    anchor=
    [ "$path" != "$target" ] && anchor=${target#*#}
    [ -n "$path" ] || path=$(basename "$doc")
    if [ ! -e "$dir/$path" ]; then
      fault "$doc:$line: link to $path: no such file in the tree"
    elif [ -n "$anchor" ] && [[ $path == *.md ]] && ! anchors "$dir/$path" | grep -qxF -- "$anchor"; then
      fault "$doc:$line: link to $path#$anchor: no such heading there"
    fi
  done < <(awk '
    /^[[:space:]]*```/ { fenced = !fenced; next }
    !fenced {
      text = $0
      while (match(text, /\]\([^)]+\)/)) {
        printf "%d\t%s\n", NR, substr(text, RSTART + 2, RLENGTH - 3)
        text = substr(text, RSTART + RLENGTH)
      }
    }' "$doc")
done

if [ $faults -gt 0 ]; then
  echo "$faults fault(s) in README.md and docs/*.md"
  exit 1
fi
echo "README.md and docs/*.md: every ./quillet command is known and every link leads to a file (and heading)"
