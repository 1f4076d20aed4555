#!/usr/bin/env bash
# Times the JSON and YAML views against jq and Python on a corpus built from the tm-grammars
# package (real grammar files, about 10 MB as one JSON array), the same data as YAML, and
# 100 MB of JSON made by repeating it. Reports seconds, ratios and peak memory.
#   bench/peers/views.sh            full run
#   BENCH_QUICK=1 bench/peers/views.sh   skip the 100 MB file
# Not part of the tests; builds views_bench (the bench preset) into build/bench; the corpus and
# timings go to build/bench/views (BENCH_DIR).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=${BENCH_DIR:-build/bench/views}
mkdir -p "$work"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if ! command -v jq >/dev/null; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends jq
fi
[ -x /usr/bin/time ] || as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends time

QUILLORA_JOBS=${QUILLORA_JOBS:-2} scripts/build bench views_bench >/dev/null
bench_bin=$root/build/bench/bench/views_bench

# Corpus.
grammars=node_modules/tm-grammars/grammars
[ -d "$grammars" ] || { echo "run scripts/setup first (tm-grammars missing)" >&2; exit 1; }
if [ ! -f "$work/corpus-10.json" ]; then
  python3 - "$grammars" "$work" <<'EOF'
import json, os, sys
src, out = sys.argv[1], sys.argv[2]
data = []
for name in sorted(os.listdir(src)):
    if name.endswith('.json'):
        with open(os.path.join(src, name), encoding='utf-8') as f:
            data.append(json.load(f))
with open(os.path.join(out, 'corpus-10.json'), 'w', encoding='utf-8') as f:
    json.dump(data, f, ensure_ascii=False)
with open(os.path.join(out, 'corpus-100.json'), 'w', encoding='utf-8') as f:
    f.write('[')
    for i in range(10):
        if i:
            f.write(',')
        json.dump(data, f, ensure_ascii=False)
    f.write(']')
try:
    import yaml
    dumper = getattr(yaml, 'CSafeDumper', yaml.SafeDumper)
    with open(os.path.join(out, 'corpus.yaml'), 'w', encoding='utf-8') as f:
        yaml.dump(data, f, Dumper=dumper, default_flow_style=False, allow_unicode=True, sort_keys=False)
except ImportError:
    pass
EOF
fi

# measure LABEL COMMAND...: prints wall and CPU (user + system) seconds and peak resident memory.
# Ratios use CPU time, which stays meaningful on a machine shared with other work.
measure() {
  local label=$1; shift
  local log="$work/time.log"
  /usr/bin/time -f '%e %U %S %M' -o "$log" "$@" >/dev/null
  read -r wall user sys kb <"$log"
  local cpu
  cpu=$(python3 -c "import sys; print(f'{float(sys.argv[1]) + float(sys.argv[2]):.2f}')" "$user" "$sys")
  printf '%-44s wall %7.2f s  cpu %7.2f s  peak %6d MB\n' "$label" "$wall" "$cpu" "$((kb / 1024))"
  echo "$cpu" >"$work/last"
}
ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print(f'{a / b:.2f}' if b else 'inf')" "$1" "$2"; }

sizes=(10)
[ "${BENCH_QUICK:-0}" = 1 ] || sizes+=(100)
for n in "${sizes[@]}"; do
  f="$work/corpus-$n.json"
  echo "== JSON corpus-$n.json ($(du -m "$f" | cut -f1) MB)"
  measure "jq . (pretty-print only)" jq . "$f"; jq_s=$(cat "$work/last")
  measure "python3 -m json.tool" python3 -m json.tool "$f"; tool_s=$(cat "$work/last")
  measure "python3 json.dumps(indent=2, sort_keys=True)" python3 -c \
    'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], encoding="utf-8")), indent=2, sort_keys=True, ensure_ascii=False))' "$f"
  py_s=$(cat "$work/last")
  measure "format_json_pretty (process)" "$bench_bin" json-format "$f"; fmt_s=$(cat "$work/last")
  measure "layout_json (process)" "$bench_bin" json-layout "$f"
  measure "parse_json_with_theme (process)" "$bench_bin" json-view "$f"; view_s=$(cat "$work/last")
  echo "   in-process cpu: format $("$bench_bin" json-format "$f" | cut -d' ' -f1) s, view $("$bench_bin" json-view "$f" | cut -d' ' -f1) s"
  echo "   ratios: view/jq $(ratio "$view_s" "$jq_s"), json.tool/format $(ratio "$tool_s" "$fmt_s"), json.dumps/format $(ratio "$py_s" "$fmt_s")"
done

if [ -f "$work/corpus.yaml" ]; then
  f="$work/corpus.yaml"
  echo "== YAML corpus.yaml ($(du -m "$f" | cut -f1) MB)"
  if python3 -c 'import yaml; yaml.CSafeLoader' 2>/dev/null; then
    measure "PyYAML C loader + C dumper" python3 -c \
      'import yaml,sys; d=yaml.load(open(sys.argv[1], encoding="utf-8"), Loader=yaml.CSafeLoader); sys.stdout.write(yaml.dump(d, Dumper=yaml.CSafeDumper, allow_unicode=True, sort_keys=False))' "$f"
    pyy_s=$(cat "$work/last")
  else
    pyy_s=0
    echo "   (PyYAML with libyaml not installed: no reference time)"
  fi
  measure "parse_yaml_with_theme (process)" "$bench_bin" yaml-view "$f"; yview_s=$(cat "$work/last")
  echo "   in-process cpu: canonical text $("$bench_bin" yaml-text "$f" | cut -d' ' -f1) s, view $("$bench_bin" yaml-view "$f" | cut -d' ' -f1) s"
  [ "$pyy_s" = 0 ] || echo "   ratio: view/PyYAML $(ratio "$yview_s" "$pyy_s")"
fi
