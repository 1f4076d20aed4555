// Big documents in the real program (release build, under Xvfb), each opened from the command line
// as a user would: time from process start to the view settled (its content in the page and two
// frames drawn; when a long Markdown document's rest comes in later, that time too), total PSS of
// the program and its helper processes (peak while loading, and after settling), an unchanged
// refresh, and scrolling top to bottom one step per frame (the frame time distribution). Reference
// points in the same run: a small document's start and the library's own render time for each
// file (`sablet render`).
// Usage: node bench/program/big-documents.mjs [--no-100] [--only=json,yaml,markdown,text,x13] [--compare=PROGRAM]
// --only runs just the documents named; --compare runs each document in PROGRAM (another build)
// too, just before this build's run of it, so that the two see the same load.
// Corpora: the tm-grammars grammar files as one JSON array (about 8 MB) and as YAML (needs
// python3-yaml), that array thirteen times (about 100 MB), the Node.js API documentation (bench/lib/measure.mjs)
// and 20 MB of generated text.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fixtures, launch, repoRoot, sleep, stopDisplay } from '../../tests/e2e/lib/app.mjs';
import { median, nodeApiCorpus, percentile } from '../lib/measure.mjs';

const skip100 = process.argv.includes('--no-100');
const option = (name) => process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const only = option('only')?.split(',');
const compare = option('compare');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-big-bench-'));
const sablet = process.env.SABLET || path.join(repoRoot, 'build/release/sablet-core/sablet');

function corpora() {
  const grammars = path.join(repoRoot, 'node_modules/tm-grammars/grammars');
  execFileSync('python3', ['-c', `
import json, os, sys
src, out = sys.argv[1], sys.argv[2]
data = [json.load(open(os.path.join(src, n), encoding='utf-8')) for n in sorted(os.listdir(src)) if n.endswith('.json')]
json.dump(data, open(os.path.join(out, 'grammars.json'), 'w', encoding='utf-8'), ensure_ascii=False)
with open(os.path.join(out, 'grammars-x13.json'), 'w', encoding='utf-8') as f:
    f.write('[' + ','.join(json.dumps(data, ensure_ascii=False) for _ in range(13)) + ']')
try:
    import yaml
    yaml.dump(data, open(os.path.join(out, 'grammars.yaml'), 'w', encoding='utf-8'),
              Dumper=getattr(yaml, 'CSafeDumper', yaml.SafeDumper), default_flow_style=False, allow_unicode=True, sort_keys=False)
except ImportError:
    pass
`, grammars, work]);
  nodeApiCorpus(path.join(work, 'node-api.md'));
  let text = '';
  for (let i = 0; text.length < 20 * 1048576; i++) text += `line ${i + 1}: the quick brown fox jumps over the lazy dog\n`;
  fs.writeFileSync(path.join(work, 'text-20.txt'), text);
  const files = [['JSON (grammars)', 'grammars.json', 'json'], ['YAML (grammars)', 'grammars.yaml', 'yaml'],
    ['Markdown (Node.js API)', 'node-api.md', 'markdown'], ['text', 'text-20.txt', 'text']];
  if (!skip100) files.push(['JSON x13', 'grammars-x13.json', 'x13']);
  return files.filter(([, , key]) => !only || only.includes(key))
    .map(([name, file]) => [name, path.join(work, file)]).filter(([, f]) => fs.existsSync(f));
}

function descendants(pid) {
  const out = [pid];
  try {
    for (const child of fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) {
      out.push(...descendants(Number(child)));
    }
  } catch (e) { /* exited */ }
  return out;
}

function pssMiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch (e) { /* exited */ }
  }
  return total / 1024;
}

// The view has its content: a heading for Markdown, lines for the line views.
const SHOWN = `(() => {
  const c = document.querySelector('#markdown-content');
  if (!c || c.querySelector('.welcome-message') || document.querySelector('.loading-indicator')) return false;
  // The viewer's error block is the only pre of the page's own colour for failures.
  if (c.querySelector('.markdown-body > pre[style*="--danger"]')) return 'error: ' + c.textContent.slice(0, 200);
  return !!c.querySelector('h1, h2') || (c.querySelector('pre code, pre.plain-text')?.textContent.length ?? 0) > 0;
})()`;
const SETTLED_AT = `new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.timeOrigin + performance.now()))))`;

async function openAndSettle(file, { timeout = 180000, program } = {}) {
  const spawnedAt = Date.now();
  const app = await launch([file], { cwd: work, ...(program ? { program } : {}) });
  let peak = 0;
  let page = null;
  let settled = null;
  let whole = null;
  let error = null;
  try {
    page = await app.page('markdown-file-', { timeout });
    const until = Date.now() + timeout;
    while (Date.now() < until) {
      peak = Math.max(peak, pssMiB(app.proc.pid));
      const shown = await page.evaluate(SHOWN).catch(() => false);
      if (typeof shown === 'string') { error = shown; break; }
      if (shown) {
        settled = (await page.evaluate(SETTLED_AT)) - spawnedAt;
        // A long Markdown document shows its start first and puts in the rest in idle time.
        while (Date.now() < until && await page.evaluate(`!!document.querySelector('#markdown-content[aria-busy]')`)) await sleep(10);
        whole = Date.now() - spawnedAt;
        break;
      }
      await sleep(20);
    }
  } catch (e) {
    error = String(e.message || e);
  }
  return { app, page, settled, whole, peak, error };
}

const scrollFrames = async (page) => {
  const { height, deltas, filled } = await page.evaluate(`new Promise((resolve) => {
  const w = document.querySelector('.content-wrapper');
  w.scrollTop = 0;
  const step = Math.max(1, Math.ceil((w.scrollHeight - w.clientHeight) / 600));
  const deltas = [];
  let last = null;
  // A line view's frames whose viewport its lines fill (the gaps stand for lines not present).
  const gaps = w.querySelectorAll('.line-window-gap');
  let filled = 0;
  const tick = (t) => {
    if (last !== null) {
      deltas.push(t - last);
      const box = w.getBoundingClientRect();
      if (gaps.length === 2 && gaps[0].getBoundingClientRect().bottom <= box.top + 1 && gaps[1].getBoundingClientRect().top >= box.bottom - 1) filled++;
    }
    last = t;
    if (w.scrollTop + w.clientHeight >= w.scrollHeight - 1) {
      resolve({ height: w.scrollHeight, deltas, filled: gaps.length === 2 ? filled : null });
      return;
    }
    w.scrollTop += step;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})`);
  return { height, frames: deltas.length, over50: deltas.filter((d) => d > 50).length, median: median(deltas), p95: percentile(deltas, 0.95),
    p99: percentile(deltas, 0.99), max: percentile(deltas, 1), filled };
};

const refreshMs = (page) => page.evaluate(`(async () => {
  const t0 = performance.now();
  await window.refreshFile();
  await new Promise((r) => requestAnimationFrame(r));
  return performance.now() - t0;
})()`);

function libraryRender(file) {
  const t0 = performance.now();
  execFileSync(sablet, ['render', file], { stdio: ['ignore', 'ignore', 'ignore'], maxBuffer: 1 << 30 });
  return performance.now() - t0;
}

const f0 = (n) => (n == null ? '—' : n.toFixed(0));

try {
  const files = corpora();
  const small = await openAndSettle(path.join(fixtures, 'sample.md'));
  const smallStart = small.settled;
  await small.app.close();
  console.log(`${os.cpus().length} cores; small document (sample.md) start to settled: ${f0(smallStart)} ms`);
  const programs = compare ? [[` [${compare}]`, compare], ['', undefined]] : [['', undefined]];
  for (const [name, file] of files) {
    const mb = fs.statSync(file).size / 1048576;
    const render = libraryRender(file);
    for (const [label, program] of programs) await measure(`${name}${label}`, file, mb, render, smallStart, program);
  }
} finally {
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}

async function measure(name, file, mb, render, smallStart, program) {
  console.log(`  (load average ${os.loadavg().map((l) => l.toFixed(2)).join(', ')})`);
  const run = await openAndSettle(file, { program });
  try {
    if (run.error || run.settled === null) {
      console.log(`${name} (${mb.toFixed(1)} MB): did not settle: ${run.error || 'timed out'}; peak PSS ${f0(run.peak)} MiB`);
      return;
    }
    await sleep(1500);
    const pss = pssMiB(run.app.proc.pid);
    const refresh = [];
    for (let i = 0; i < 3; i++) refresh.push(await refreshMs(run.page));
    const scroll = await scrollFrames(run.page);
    const budget = smallStart + 2 * render;
    const wholeIn = run.whole - run.settled > 50 ? ` (all of it in at ${f0(run.whole)} ms)` : '';
    console.log(`${name} (${mb.toFixed(1)} MB): settled ${f0(run.settled)} ms${wholeIn}; library render ${f0(render)} ms; ` +
      `small start + 2 x render = ${f0(budget)} ms (settled / that = ${(run.settled / budget).toFixed(2)}); ` +
      `PSS ${f0(pss)} MiB (peak while loading ${f0(Math.max(run.peak, pss))}); unchanged refresh ${refresh.map(f0).join(', ')} ms; ` +
      `scrolling ${scroll.height} px in ${scroll.frames} frames: median ${f0(scroll.median)}, p95 ${f0(scroll.p95)}, p99 ${f0(scroll.p99)}, max ${f0(scroll.max)} ms, ${scroll.over50} over 50 ms` +
      (scroll.filled === null ? '' : `, ${scroll.filled} frames with the viewport's lines present`));
  } finally {
    await run.app.close();
  }
}
