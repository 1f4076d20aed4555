// Formulas and diagrams in the real program (release build, under Xvfb), one run each:
//   - start to the first document painted for a small document with neither (tests/fixtures/sample.md),
//     this build against QUILLORA_OLD_BIN when it is set (an earlier build), runs alternating;
//   - the math-heavy and the diagram-heavy corpus documents (the jax autodiff cookbook, the mermaid
//     flowchart syntax page, from /work/shared/corpus/github): start to first screen, to every
//     formula typeset and every diagram drawn, PSS once settled, and the frames over 50 ms while
//     they are drawn;
//   - the size of the bundles the viewer loads for them.
// Usage: node bench/program/typesetting.mjs [RUNS]   (RUNS of the small document, default 5)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { binary, ensureDisplay, fixtures, launch, pssMiB, sleep, stopDisplay } from '../../tests/e2e/lib/app.mjs';
import { connect } from '../../tests/e2e/lib/cdp.mjs';
import { median } from '../lib/measure.mjs';

const runs = Number(process.argv[2] || 5);
const corpus = process.env.QUILLORA_CORPUS || '/work/shared/corpus/github';
const HEAVY = [
  ['math', path.join(corpus, 'jax-ml+jax/docs/notebooks/autodiff_cookbook.md')],
  ['diagrams', path.join(corpus, 'mermaid-js+mermaid/docs/syntax/flowchart.md')],
];

// Polls the DevTools endpoint until `check` holds in the window's page; answers the page client.
async function pageWhen(app, check, timeout = 120000) {
  const t0 = performance.now();
  while (performance.now() - t0 < timeout) {
    try {
      const res = await fetch(`http://127.0.0.1:${app.port}/json/list`);
      for (const t of await res.json()) {
        if (!t.url.startsWith('quillora://')) continue;
        const c = await connect(t.webSocketDebuggerUrl);
        if (await c.evaluate(check).catch(() => false)) return c;
        c.close();
      }
    } catch (e) { /* not up yet */ }
    await sleep(5);
  }
  throw new Error(`timed out waiting for ${check}`);
}

const FIRST_PAINT = `new Promise((r) => requestAnimationFrame(() => {
  const p = performance.getEntriesByName('first-contentful-paint')[0];
  r(p ? performance.timeOrigin + p.startTime : null); }))`;

async function firstPaint(program, file) {
  const spawnedAt = Date.now();
  const app = await launch([file], { cwd: fixtures, program });
  try {
    const page = await pageWhen(app, `!!document.querySelector('#markdown-content h1')`);
    let painted = null;
    while (painted === null) painted = await page.evaluate(FIRST_PAINT);
    page.close();
    return painted - spawnedAt;
  } finally {
    await app.close();
  }
}

// Counts, in the page, what is left to typeset, and records frame lengths from the first call on.
const PROGRESS = `(() => {
  if (!window.__frames) {
    window.__frames = [];
    let last = null;
    const tick = (t) => { if (last !== null) window.__frames.push(t - last); last = t; if (!window.__stopFrames) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  }
  const c = document.querySelector('#markdown-content');
  const formulas = [...c.querySelectorAll('.math')];
  const diagrams = [...c.querySelectorAll('pre > code.language-mermaid')].map((d) => d.parentElement);
  return JSON.stringify({
    formulas: formulas.length,
    typeset: formulas.filter((f) => f.querySelector('.katex, .katex-error')).length,
    diagrams: diagrams.length,
    drawn: diagrams.filter((d) => d.dataset.drawnIn).length,
    failed: diagrams.filter((d) => d.classList.contains('diagram-failed')).length,
    errors: formulas.filter((f) => f.querySelector('.katex-error')).length,
    reasons: [...new Set(diagrams.map((d) => d.querySelector('.diagram-error')?.textContent.split('\\n')[0]).filter(Boolean))],
  });
})()`;

async function heavy(name, file) {
  const spawnedAt = Date.now();
  const app = await launch([file], { cwd: path.dirname(file) });
  try {
    const page = await pageWhen(app, `!!document.querySelector('#markdown-content h1, #markdown-content h2, #markdown-content p')`);
    let painted = null;
    while (painted === null) painted = await page.evaluate(FIRST_PAINT);
    // Everything is typeset once the reader has been through the document: the view goes to the
    // first formula or diagram not typeset yet, again and again, as a reader paging on would.
    let state;
    for (;;) {
      state = JSON.parse(await page.evaluate(PROGRESS));
      if (state.typeset === state.formulas && state.drawn === state.diagrams) break;
      await page.evaluate(`(() => {
        const c = document.querySelector('#markdown-content');
        const next = [...c.querySelectorAll('.math')].find((f) => !f.querySelector('.katex, .katex-error')) ||
          [...c.querySelectorAll('pre > code.language-mermaid')].map((d) => d.parentElement).find((d) => !d.dataset.drawnIn);
        next?.scrollIntoView();
      })()`);
      await sleep(20);
    }
    const done = Date.now() - spawnedAt;
    const frames = JSON.parse(await page.evaluate(`(() => { window.__stopFrames = true; return JSON.stringify(window.__frames); })()`));
    await sleep(1500);
    const pss = pssMiB(app.proc.pid);
    page.close();
    return {
      name, file: path.basename(file), painted: painted - spawnedAt, done, pss, ...state,
      frames: frames.length, slow: frames.filter((f) => f > 50).length, longest: Math.max(0, ...frames),
    };
  } finally {
    await app.close();
  }
}

await ensureDisplay();
const old = process.env.QUILLORA_OLD_BIN;
const small = path.join(fixtures, 'sample.md');
const now = [];
const before = [];
for (let i = 0; i < runs; i++) {
  if (old) before.push(await firstPaint(old, small));
  now.push(await firstPaint(binary, small));
}
console.log(`small document, start to first paint: this build median ${median(now).toFixed(0)} ms (${now.map((t) => t.toFixed(0)).join(', ')})`);
if (old) {
  console.log(`  earlier build median ${median(before).toFixed(0)} ms (${before.map((t) => t.toFixed(0)).join(', ')}); ` +
    `ratio ${(median(now) / median(before)).toFixed(2)}`);
}
for (const [name, file] of HEAVY) {
  if (!fs.existsSync(file)) {
    console.log(`${name}: ${file} is missing`);
    continue;
  }
  const r = await heavy(name, file);
  console.log(`${r.name} (${r.file}): first screen ${r.painted} ms, all typeset ${r.done} ms; ` +
    `${r.typeset}/${r.formulas} formulas (${r.errors} shown as errors), ${r.drawn}/${r.diagrams} diagrams (${r.failed} failed to parse); ` +
    `PSS ${r.pss.toFixed(0)} MiB; ${r.slow} of ${r.frames} frames over 50 ms (longest ${r.longest.toFixed(0)} ms)`);
  for (const reason of r.reasons) console.log(`  a diagram failed: ${reason}`);
}
const pages = path.join(path.dirname(binary), 'pages');
for (const bundle of ['math.js', 'diagrams.js']) {
  const file = path.join(pages, bundle);
  if (!fs.existsSync(file)) continue;
  const bytes = fs.readFileSync(file);
  console.log(`bundle ${bundle}: ${(bytes.length / 1024).toFixed(0)} KiB (${(zlib.gzipSync(bytes).length / 1024).toFixed(0)} KiB gzipped), loaded only for a document that has ${bundle === 'math.js' ? 'formulas' : 'diagrams'}`);
}
stopDisplay();
