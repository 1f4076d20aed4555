#!/usr/bin/env bash
# Hostile Markdown tables, side by side: wall time, peak memory and output size of `sablet render`
# and of `cmark-gfm` (the program of the release the renderer links; tables on, nothing else) on the
# same generated files.
#
#   bench/peers/tables.sh [LIMIT_SECONDS]     (default 60: a run that takes longer is stopped)
#
# Shapes, at N = 1,000, 5,000 and 50,000:
#   square  a header and delimiter row of N columns, then N rows of one cell
#   wide    a header, delimiter and two body rows of N columns each
# Builds both optimised into build/bench (the bench preset).
set -euo pipefail
cd "$(dirname "$0")/../.."
limit=${1:-60}

QUILLORA_JOBS=${QUILLORA_JOBS:-2} scripts/build bench sablet cmark_gfm_program >/dev/null
sablet=build/bench/sablet-core/sablet
cmark=build/bench/bench/cmark-gfm

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_shape() {  # shape n file
  node -e '
    const [shape, n, file] = process.argv.slice(1);
    const N = Number(n), rep = (s, k) => s.repeat(k);
    const text = shape === "square"
      ? rep("x|", N) + "\n" + rep("-|", N) + "\n" + rep("x|\n", N)
      : rep("x|", N) + "\n" + rep("-|", N) + "\n" + rep("x|", N) + "\n" + rep("x|", N) + "\n";
    require("fs").writeFileSync(file, text);
  ' "$@"
}

# Prints "seconds peak-MiB output-bytes" for one run, or "stopped" past the limit.
measure() {
  local out=$work/out stats=$work/stats
  if timeout "$limit" /usr/bin/time -f '%e %M' -o "$stats" "$@" > "$out" 2>/dev/null; then
    read -r secs kib < "$stats"
    printf '%s s, %d MiB, %s bytes' "$secs" $((kib / 1024)) "$(stat -c %s "$out")"
  else
    printf 'stopped after %s s' "$limit"
  fi
}

printf '| shape | N | input | sablet render | cmark-gfm %s |\n|---|---|---|---|---|\n' "$("$cmark" --version | head -1 | awk '{print $2}')"
for shape in square wide; do
  for n in 1000 5000 50000; do
    file=$work/$shape-$n.md
    make_shape "$shape" "$n" "$file"
    printf '| %s | %s | %s bytes | %s | %s |\n' "$shape" "$n" "$(stat -c %s "$file")" \
      "$(measure "$sablet" render "$file")" "$(measure "$cmark" -e table "$file")"
  done
done
