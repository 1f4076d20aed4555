#!/usr/bin/env bash
# Highlighting throughput: our highlighter versus batcat (Debian package bat) and the reference
# TextMate engine vscode-textmate, on C, Python, JavaScript and JSON files of 256 KB to 10 MB, side by
# side.
# Also checks that loading the library and highlighting one line parses no grammar but the one used.
#
#   bench/peers/highlight.sh            (installs bat with apt-get when missing; ROUNDS=N, default 3)
# Not part of the test suite: it takes several minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
JOBS=${QUILLORA_JOBS:-2}

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if ! command -v batcat >/dev/null; then
  as_root apt-get install -y -qq --no-install-recommends bat >/dev/null || {
    as_root apt-get update -qq && as_root apt-get install -y -qq --no-install-recommends bat >/dev/null; }
fi

QUILLORA_JOBS=$JOBS scripts/build bench sablet-scopes >/dev/null
TOOL=$ROOT/build/bench/sablet-core/sablet-scopes

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Corpus: real headers and modules that Debian ships, concatenated to size; JSON generated.
fill() {  # fill OUT SIZE FILES...
  local out=$1 size=$2; shift 2
  : >"$out"
  while [ "$(stat -c %s "$out")" -lt "$size" ]; do
    for f in "$@"; do cat "$f" >>"$out"; [ "$(stat -c %s "$out")" -ge "$size" ] && break; done
  done
  head -c "$size" "$out" >"$out.tmp" && mv "$out.tmp" "$out"
  # end on a whole line
  sed -i '$d' "$out"
}
mapfile -t CFILES < <(ls /usr/include/*.h | head -400)
mapfile -t PYFILES < <(find /usr/lib/python3*/ -maxdepth 2 -name '*.py' | sort | head -400)
# The JavaScript libraries Debian ships for documentation (jQuery, Underscore, Sphinx's), not
# minified. (batcat spends minutes on some of npm's own modules, 10 KB files among them.)
mapfile -t JSFILES < <(find /usr/share/javascript -name '*.js' ! -name '*.min.js' | sort | head -400)
for size in 262144 2097152; do
  fill "$WORK/c-$size.c" $size "${CFILES[@]}"
  fill "$WORK/py-$size.py" $size "${PYFILES[@]}"
  if [ "${#JSFILES[@]}" -gt 0 ]; then fill "$WORK/js-$size.js" $size "${JSFILES[@]}"; fi
done
for size in 262144 2097152 10485760; do
  node -e '
    const size = +process.argv[1]; const items = []; let n = 0, len = 0;
    while (len < size) { const o = { id: n, name: `item ${n}`, tags: ["a", "b\tc"], price: n * 1.25, ok: n % 2 === 0,
      nested: { x: null, y: [1, 2, 3], text: "caf\u00e9 \"quoted\"" } }; len += JSON.stringify(o, null, 2).length + 4; items.push(o); n++; }
    process.stdout.write(JSON.stringify(items, null, 2));' $size >"$WORK/json-$size.json"
done

# The two cores of these machines do not run equally fast: every tool runs on the same one.
PIN=()
if command -v taskset >/dev/null; then PIN=(taskset -c 0); fi

seconds() {  # seconds CMD... : wall time of one run on the pinned core, output discarded
  local t0 t1
  t0=$(date +%s.%N)
  "${PIN[@]}" "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }' 
}

median() { node bench/lib/measure.mjs median "$@"; }
ROUNDS=${ROUNDS:-3}

echo "cores: $(nproc); every tool runs on one"
printf '%-22s %9s %10s %10s %10s %9s %9s\n' file MB ours_s batcat_s vscode_s x_batcat x_vscode
shopt -s nullglob
for f in "$WORK"/c-*.c "$WORK"/py-*.py "$WORK"/js-*.js "$WORK"/json-*.json; do
  case $f in
    *.c) word=c; bat=c; scope=source.c ;;
    *.py) word=py; bat=python; scope=source.python ;;
    *.js) word=js; bat=javascript; scope=source.js ;;
    *.json) word=json; bat=json; scope=source.json ;;
  esac
  mb=$(awk -v n="$(stat -c %s "$f")" 'BEGIN { print n / 1048576 }')
  # Three rounds, the tools taking turns, and the median of each: these machines' speed drifts.
  o=() b=() v=()
  for round in $(seq "$ROUNDS"); do
    o+=("$(seconds "$TOOL" --html "$word" "$f")")
    b+=("$(seconds batcat --color=always --paging=never --style=plain --language="$bat" "$f")")
    v+=("$(seconds node bench/peers/vscode-textmate-highlight.mjs "$scope" "$f")")
  done
  ours=$(median "${o[@]}") batcat=$(median "${b[@]}") vscode=$(median "${v[@]}")
  printf '%-22s %9.2f %10.3f %10.3f %10.3f %9.2f %9.2f\n' "$(basename "$f")" "$mb" "$ours" "$batcat" "$vscode" \
    "$(awk -v a="$batcat" -v b="$ours" 'BEGIN { print a / b }')" "$(awk -v a="$vscode" -v b="$ours" 'BEGIN { print a / b }')"
done

echo
echo "Library load to first highlighted line (one line of C):"
printf 'int main(void) { return 0; }\n' >"$WORK/one.c"
t=$(seconds "$TOOL" --html c "$WORK/one.c")
parsed=$("$TOOL" --html --parsed c "$WORK/one.c" 2>&1 >/dev/null | sed 's/^parsed //' | tr '\n' ' ')
printf '  %.3f s for the whole process; grammars parsed: %s\n' "$t" "$parsed"
if [ "$parsed" != "source.c " ]; then echo "  FAIL: expected only source.c to be parsed"; exit 1; fi
