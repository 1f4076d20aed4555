#!/usr/bin/env bash
# Whole-document Markdown rendering, side by side on one corpus: the Node.js API documentation
# that Debian's nodejs package ships, concatenated (about 3.5 MB, some 2,500 fenced blocks).
#
#   bench/peers/markdown.sh [RUNS]      (default 5 runs each; the best run counts)
#
# Compares `cmark-gfm` (the program of the release the renderer links: parse and write only, no
# highlighting), `sablet render` (highlighting included, on every core and on one) and pandoc when
# it is installed. Builds both optimised into build/bench (the bench preset).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}

QUILLORA_JOBS=${QUILLORA_JOBS:-2} scripts/build bench sablet cmark_gfm_program >/dev/null
sablet=build/bench/sablet-core/sablet
cmark=build/bench/bench/cmark-gfm

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$work/node-api.md
docs=$(node bench/lib/measure.mjs node-api-corpus "$corpus")
fences=$(grep -c '^ *```' "$corpus" || true)
printf 'corpus: %d files, %d bytes, %d fenced blocks; %d cores\n' "$docs" "$(stat -c %s "$corpus")" $((fences / 2)) "$(nproc)"

# Best wall time in milliseconds of RUNS runs of a command (output discarded).
best_ms() {
  local best="" start end ms
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

cmark_ms=$(best_ms "$cmark" -e table -e strikethrough -e tasklist -e footnotes "$corpus")
sablet_ms=$(best_ms "$sablet" render "$corpus")
if command -v taskset >/dev/null; then sablet_one_ms=$(best_ms taskset -c 0 "$sablet" render "$corpus"); fi
[ "$cmark_ms" -gt 0 ] || cmark_ms=1
ratio() { awk -v a="$1" -v b="$cmark_ms" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-28s %8s %10s\n' tool "best ms" "x cmark-gfm"
printf '%-28s %8d %10s\n' "cmark-gfm" "$cmark_ms" "1.00"
printf '%-28s %8d %10s\n' "sablet render" "$sablet_ms" "$(ratio "$sablet_ms")"
if [ -n "${sablet_one_ms:-}" ]; then
  printf '%-28s %8d %10s\n' "sablet render, one core" "$sablet_one_ms" "$(ratio "$sablet_one_ms")"
fi
if command -v pandoc >/dev/null; then
  pandoc_ms=$(best_ms pandoc -f gfm -t html "$corpus")
  printf '%-28s %8d %10s\n' "pandoc (gfm, highlighting)" "$pandoc_ms" "$(ratio "$pandoc_ms")"
else
  echo "pandoc: not installed, skipped"
fi
