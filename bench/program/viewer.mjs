// Viewer figures in the real program (release build, under Xvfb):
//   - openFile to content painted, for a 3.5 MB Markdown corpus (the Node.js API documentation
//     that Debian ships, bench/lib/measure.mjs) and a generated 10 MB JSON file;
//   - refreshing an unchanged file (render cache hit, identical markup left alone);
//   - scrolling the long document top to bottom, one step per frame: frames over 16 ms.
// Usage: node bench/program/viewer.mjs [RUNS]   (default 3; the best run counts for the timings)
// The figures depend heavily on the machine's load and on software rendering under Xvfb.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';
import { median, nodeApiCorpus, percentile, recordsJson } from '../lib/measure.mjs';

const runs = Number(process.argv[2] || 3);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-viewer-bench-'));

const frames = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))';

// Opens the file in the page and waits for the frame after the content is in: time in ms.
const openTimed = (page, file) => page.evaluate(`(async () => {
  const m = await import('./main.js');
  const t0 = performance.now();
  await m.openFile(${JSON.stringify(file)});
  await ${frames};
  return performance.now() - t0;
})()`);

// An unchanged refresh, and for comparison the bare render request (cache hit) that it makes:
// the difference is the page's own share (comparison, title, visibility, watcher, edit state).
const refreshTimed = (page, file) => page.evaluate(`(async () => {
  const first = document.querySelector('#markdown-content').firstElementChild;
  let t0 = performance.now();
  await window.refreshFile();
  await new Promise((r) => requestAnimationFrame(r));
  const ms = performance.now() - t0;
  t0 = performance.now();
  await window.quillora.invoke('render_file_to_html', { path: ${JSON.stringify(file)}, theme: document.documentElement.dataset.theme });
  const request = performance.now() - t0;
  return { ms, request, sameElements: document.querySelector('#markdown-content').firstElementChild === first };
})()`);

// Scrolls by a fixed step each frame from top to bottom; counts frames longer than 16 ms.
const scrollFrames = async (page) => {
  const deltas = await page.evaluate(`new Promise((resolve) => {
  const w = document.querySelector('.content-wrapper');
  w.scrollTop = 0;
  const step = Math.max(1, Math.ceil((w.scrollHeight - w.clientHeight) / 600));
  const deltas = [];
  let last = null;
  const tick = (t) => {
    if (last !== null) deltas.push(t - last);
    last = t;
    if (w.scrollTop + w.clientHeight >= w.scrollHeight - 1) {
      resolve(deltas);
      return;
    }
    w.scrollTop += step;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})`);
  return { frames: deltas.length, over16: deltas.filter((d) => d > 16.7).length, median: median(deltas), p95: percentile(deltas, 0.95),
    max: percentile(deltas, 1) };
};

const fmt = (n) => `${n.toFixed(1)} ms`;

try {
  const json = path.join(work, 'data.json');
  fs.writeFileSync(json, recordsJson(10));
  const files = [['Markdown', nodeApiCorpus(path.join(work, 'node-api.md'))], ['JSON', json]];
  for (const [name, file] of files) {
    console.log(`${name}: ${file} (${(fs.statSync(file).size / 1048576).toFixed(2)} MB)`);
    const open = [];
    const refresh = [];
    const request = [];
    let scroll = null;
    for (let run = 0; run < runs; run++) {
      // A fresh program each run: the first open misses the render cache.
      const app = await launch([], { cwd: work });
      try {
        const page = await app.page('markdown-');
        await waitFor(() => page.evaluate(`!!document.querySelector('.welcome-message')`), { what: 'the empty window' });
        await page.evaluate(frames);
        open.push(await openTimed(page, file));
        const error = await page.evaluate(`document.querySelector('#markdown-content > .markdown-body > pre[style]')?.textContent || ''`);
        if (error) {
          console.log(`  ${name} did not render: ${error.slice(0, 200)}`);
          break;
        }
        for (let i = 0; i < 3; i++) {
          const r = await refreshTimed(page, file);
          if (!r.sameElements) throw new Error('an unchanged refresh replaced the content');
          refresh.push(r.ms);
          request.push(r.request);
        }
        if (run === 0) scroll = await scrollFrames(page);
      } finally {
        await app.close();
      }
    }
    if (refresh.length === 0) continue;
    console.log(`  openFile to painted (cold cache): best ${fmt(Math.min(...open))} of [${open.map(fmt).join(', ')}]`);
    console.log(`  unchanged refresh:                best ${fmt(Math.min(...refresh))}, worst ${fmt(Math.max(...refresh))}`);
    console.log(`    of which the render request (cache hit, HTML over the bridge): best ${fmt(Math.min(...request))}`);
    console.log(`  scrolling top to bottom: ${scroll.frames} frames, ${scroll.over16} over 16 ms ` +
      `(median ${fmt(scroll.median)}, p95 ${fmt(scroll.p95)}, max ${fmt(scroll.max)})`);
  }
} finally {
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
