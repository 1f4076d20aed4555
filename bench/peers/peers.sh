#!/usr/bin/env bash
# Quillora against ghostwriter and retext (Debian packages, Qt WebEngine editors with previews):
# first paint of a small and a 3.5 MB Markdown file, memory with one and five documents.
#   bench/peers/peers.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup
scripts/build release
missing=()
for p in ghostwriter retext; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq "${missing[@]}" >/dev/null; else sudo apt-get install -y -qq "${missing[@]}" >/dev/null; fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/fixtures/sample.md "$work/small.md"
# The Node.js API documentation that Debian ships, concatenated (about 3.5 MB).
if ! node bench/lib/measure.mjs node-api-corpus "$work/large.md" 2>/dev/null >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq nodejs-doc >/dev/null; else sudo apt-get install -y -qq nodejs-doc >/dev/null; fi
  node bench/lib/measure.mjs node-api-corpus "$work/large.md" >/dev/null
fi
echo "large document: $(du -h "$work/large.md" | cut -f1)"
node bench/peers/peers.mjs "$work/small.md" "$work/large.md" "${1:-5}"
