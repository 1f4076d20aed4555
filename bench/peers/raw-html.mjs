// What GitHub's rendering (`sablet render --viewer`: raw HTML through the allowlist, among the
// rest) costs against the default one (`sablet render`), median of RUNS runs each, one run of
// this script, side by side:
//   - the Node.js API documentation, concatenated (bench/lib/measure.mjs);
//   - a README-heavy set: every Markdown document of ../shared/corpus/github, one process each,
//     timed as the set;
//   - the documents of both sets that hold no raw HTML at all, which are to pay nothing.
//
//   node bench/peers/raw-html.mjs [RUNS]      (default 10)
// The tool is $SABLET, else build/release/sablet-core/sablet.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, nodeApiCorpus, nodeApiDocs } from '../lib/measure.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const sablet = process.env.SABLET || path.join(root, 'build', 'release', 'sablet-core', 'sablet');
const runs = Number(process.argv[2] || 10);
const corpusDir = path.resolve(root, '..', '..', 'shared', 'corpus', 'github');

function markdownUnder(dir) {
  if (!fs.existsSync(dir)) return [];
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...markdownUnder(full));
    else if (/\.md$/i.test(entry.name)) out.push(full);
  }
  return out.sort();
}

const render = (file, viewer) => execFileSync(sablet, viewer ? ['render', '--viewer', file] : ['render', file], { maxBuffer: 256 << 20 });

// Milliseconds of one pass over the files.
function pass(files, viewer) {
  const start = process.hrtime.bigint();
  for (const file of files) render(file, viewer);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// Median of RUNS passes each, the two renderings taking turns.
function compare(name, files) {
  const plain = [];
  const github = [];
  for (let i = 0; i < runs; i++) {
    plain.push(pass(files, false));
    github.push(pass(files, true));
  }
  const p = median(plain);
  const g = median(github);
  console.log(`${name.padEnd(44)} ${String(files.length).padStart(4)} files  default ${p.toFixed(1).padStart(8)} ms  viewer ${g.toFixed(1).padStart(8)} ms  ratio ${(g / p).toFixed(3)}`);
}

// Whether the document holds raw HTML: its viewer rendering, directions aside, is the default one.
const withoutRawHtml = (file) => render(file, true).toString().replaceAll(' dir="auto"', '') === render(file, false).toString();

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-rawhtml-bench-'));
try {
  console.log(`sablet: ${sablet}; ${runs} runs each; ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  const corpus = nodeApiCorpus(path.join(work, 'node-api.md'));
  compare(`Node.js API corpus (${(fs.statSync(corpus).size / 1e6).toFixed(1)} MB, one file)`, [corpus]);
  const docs = nodeApiDocs();
  const readmes = markdownUnder(corpusDir);
  if (readmes.length) compare('README-heavy set (shared corpus)', readmes);
  const plainDocs = [...docs, ...readmes].filter(withoutRawHtml);
  compare('documents without raw HTML (both sets)', plainDocs);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
