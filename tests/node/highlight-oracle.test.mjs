// Compares the scopes our highlighter gives every character with those of the reference TextMate
// engine (vscode-textmate on vscode-oniguruma), for the same grammars and the same text.
//
//   SABLET_SCOPES=build/release/sablet-core/sablet-scopes node --test tests/node/highlight-oracle.test.mjs
//
// Use an optimised, unsanitized build of sablet-scopes: a sanitizer build is slow enough that the
// highlighter's time budget for a text can run out on the larger files.
//
// Corpus: the samples in tests/fixtures/highlight, source files that Debian packages install on
// this machine, and the JavaScript of the Node.js API documentation (each skipped when absent).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(import.meta.url);
const vsctm = require(path.join(root, 'node_modules/vscode-textmate'));
const oniguruma = require(path.join(root, 'node_modules/vscode-oniguruma'));
const { selectGrammars } = await import(path.join(root, 'sablet-core/tools/embed-grammars.mjs'));

const MAX_LINE = 20000; // longer lines are not tokenized (plain text)

const scopesTool = require(path.join(root, 'tests/node/sablet-tools.js')).findSabletTool('sablet-scopes', 'SABLET_SCOPES');

const wasm = fs.readFileSync(path.join(root, 'node_modules/vscode-oniguruma/release/onig.wasm')).buffer;
await oniguruma.loadWASM(wasm);
const entries = await selectGrammars();
const byScope = new Map(entries.map((e) => [e.scope, JSON.parse(e.text)]));
const registry = new vsctm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (scope) => {
    const g = byScope.get(scope);
    return g ? vsctm.parseRawGrammar(JSON.stringify(g), `${scope}.json`) : null;
  },
});

// Per UTF-16 code unit of each line: the scope list joined by spaces.
function referenceScopes(grammar, lines) {
  let state = vsctm.INITIAL;
  return lines.map((line) => {
    if (Buffer.byteLength(line) > MAX_LINE) return Array(line.length).fill('');
    const r = grammar.tokenizeLine(line, state);
    state = r.ruleStack;
    const out = Array(line.length);
    for (const t of r.tokens) {
      for (let i = t.startIndex; i < Math.min(t.endIndex, line.length); i++) out[i] = t.scopes.join(' ');
    }
    return out;
  });
}

function ourScopes(scope, file, lines) {
  const json = execFileSync(scopesTool, [scope, file], { maxBuffer: 1 << 30 }).toString('utf8');
  const rows = json.split('\n').filter((l) => l.length).map((l) => JSON.parse(l));
  return lines.map((line, n) => {
    const out = Array(line.length).fill(undefined);
    // Byte offsets -> UTF-16 offsets.
    const bytes = Buffer.from(line, 'utf8');
    const toUnit = new Int32Array(bytes.length + 1);
    let unit = 0;
    for (let b = 0; b < bytes.length; ) {
      const c = bytes[b];
      const len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      for (let k = 0; k < len; k++) toUnit[b + k] = unit;
      b += len;
      unit += len === 4 ? 2 : 1;
    }
    toUnit[bytes.length] = unit;
    for (const [s, e, scopes] of rows[n] ?? []) {
      for (let i = toUnit[s]; i < toUnit[e]; i++) out[i] = scopes.join(' ');
    }
    return out;
  });
}

function splitLines(text) {
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  return lines.map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
}

const fixtures = path.join(root, 'tests/fixtures/highlight');
const corpus = [
  ['source.rust', path.join(fixtures, 'sample.rs')],
  ['source.java', path.join(fixtures, 'Sample.java')],
  ['source.ts', path.join(fixtures, 'sample.ts')],
  ['source.ruby', path.join(fixtures, 'sample.rb')],
  ['source.lua', path.join(fixtures, 'sample.lua')],
  ['source.haskell', path.join(fixtures, 'sample.hs')],
  ['source.cs', path.join(fixtures, 'sample.cs')],
  ['source.php', path.join(fixtures, 'sample.php')],
  ['source.kotlin', path.join(fixtures, 'sample.kt')],
  ['source.diff', path.join(fixtures, 'sample.diff')],
  ['source.shell', path.join(fixtures, 'sample.sh')],
  ['source.json', path.join(fixtures, 'sample.json')],
  ['source.yaml', path.join(fixtures, 'sample.yaml')],
  ['text.html.basic', path.join(fixtures, 'sample.html')],
  ['source.batchfile', path.join(fixtures, 'sample.bat')],
  ['source.swift', path.join(fixtures, 'sample.swift')],
  ['source.dart', path.join(fixtures, 'sample.dart')],
  ['source.powershell', path.join(fixtures, 'sample.ps1')],
  ['source.dockerfile', path.join(fixtures, 'Dockerfile')],
  ['source.ini', path.join(fixtures, 'sample.ini')],
  ['source.scala', path.join(fixtures, 'sample.scala')],
  ['source.zig', path.join(fixtures, 'sample.zig')],
  ['text.tex.latex', path.join(fixtures, 'sample.tex')],
  ['source.erlang', path.join(fixtures, 'sample.erl')],
  ['source.ocaml', path.join(fixtures, 'sample.ml')],
  ['source.clojure', path.join(fixtures, 'sample.clj')],
  ['source.c', '/usr/include/stdio.h'],
  ['source.cpp', '/usr/include/c++/12/bits/stl_vector.h'],
  ['source.python', '/usr/lib/python3.11/json/decoder.py'],
  ['source.go', '/usr/share/doc/git/contrib/persistent-https/client.go'],
  ['source.sql', '/usr/share/postgresql/15/extension/btree_gin--1.0.sql'],
  ['source.shell', '/usr/share/debconf/confmodule'],
  ['source.perl', '/usr/share/perl/5.36.0/Exporter.pm'],
  ['source.js', '/usr/share/javascript/sphinxdoc/1.0/doctools.js'],
  ['source.css', '/usr/lib/llvm-14/share/opt-viewer/style.css'],
  ['text.html.markdown', '/usr/share/doc/nodejs/api/path.md'],
  ['source.makefile', '/usr/share/doc/ca-certificates/examples/ca-certificates-local/Makefile'],
  ['text.xml', '/usr/share/xml/iso-codes/iso_15924.xml'],
];

// The JavaScript of the Node.js API documentation that Debian's nodejs package installs: every
// js, mjs and cjs fenced block, in file order, as one file (some 640 KB; skipped when absent).
function nodeDocsJavaScript() {
  const dir = '/usr/share/doc/nodejs/api';
  if (!fs.existsSync(dir)) return null;
  const blocks = [];
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.md')).sort()) {
    const md = fs.readFileSync(path.join(dir, name), 'utf8');
    for (const m of md.matchAll(/^( *)```(?:js|mjs|cjs)\n([\s\S]*?)^\1```$/gm)) blocks.push(m[2]);
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'oracle-'));
  process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
  const file = path.join(tmp, 'node-api-blocks.js');
  fs.writeFileSync(file, blocks.join(''));
  assert.ok(fs.statSync(file).size >= 200 * 1024, 'the Node.js documentation holds less JavaScript than expected');
  return file;
}
corpus.push(['source.js', nodeDocsJavaScript() ?? '/usr/share/doc/nodejs/api/(not installed).js']);

// Known, accepted differences: none so far. Entries are [scope, file basename, reason].
const ACCEPTED = [];

for (const [scope, file] of corpus) {
  const present = fs.existsSync(file);
  test(`${scope} ${path.basename(file)}`, { skip: !present && 'file not installed' }, async () => {
    if (ACCEPTED.some(([s, f]) => s === scope && f === path.basename(file))) return;
    const text = fs.readFileSync(file, 'utf8');
    const lines = splitLines(text);
    const grammar = await registry.loadGrammar(scope);
    assert.ok(grammar, `reference engine has no grammar ${scope}`);
    const ref = referenceScopes(grammar, lines);
    const ours = ourScopes(scope, file, lines);
    const diffs = [];
    for (let n = 0; n < lines.length && diffs.length < 5; n++) {
      for (let i = 0; i < lines[n].length; i++) {
        if (ref[n][i] !== ours[n][i]) {
          diffs.push(`line ${n + 1} col ${i + 1} ${JSON.stringify(lines[n].slice(Math.max(0, i - 10), i + 20))}\n  want ${ref[n][i]}\n  got  ${ours[n][i]}`);
          break;
        }
      }
    }
    assert.equal(diffs.length, 0, diffs.join('\n'));
  });
}
