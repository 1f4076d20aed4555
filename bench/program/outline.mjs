// Outline of a long Markdown document in the real program (release build, under Xvfb): the Node.js
// API documentation that Debian ships, concatenated (about 3.5 MB), opened from the command line.
// Measured in the page, as the time of a click on the Outline button and until the next frame is
// drawn:
//   - the outline's first opening (building the entries, laying out the panel and marking the
//     section read), with the document's text held to a width that the panel leaves as it is; the
//     headings are found beforehand, in idle time after the document is shown, and that search is
//     timed apart;
//   - opening it again (closing the panel lets go of its entries only);
//   - opening it at the document's usual width, which the panel narrows: the whole document is
//     laid out again at its new width, as when the window is resized.
// Then a jump through a fragment link to a heading near the end, and, for comparison, the time to
// the next frame drawn after opening the theme menu, which lays out nothing of the document.
// Usage: node bench/program/outline.mjs [RUNS]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';
import { median, nodeApiCorpus } from '../lib/measure.mjs';

const runs = Number(process.argv[2] || 5);
// Openings of the panel measured in each run once the headings are known.
const REPEATS = 5;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-outline-bench-'));

const FRAME = 'new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))';
// Holds the document's text to a width narrower than the view leaves it with the panel open.
const HOLD_WIDTH = `(() => { document.getElementById('markdown-content').style.maxWidth = '560px'; document.body.offsetHeight; })()`;
const FREE_WIDTH = `(() => { document.getElementById('markdown-content').style.maxWidth = ''; document.body.offsetHeight; })()`;
// Clicks the Outline button: the time of the click, and until the next frame has been drawn.
const CLICK = `new Promise((resolve) => {
  const button = document.getElementById('outline-btn');
  const t0 = performance.now();
  button.click();
  const click = performance.now() - t0;
  requestAnimationFrame(() => setTimeout(() => resolve({
    click, drawn: performance.now() - t0, entries: Number(document.querySelector('.outline-item')?.getAttribute('aria-setsize') || 0),
    shown: document.querySelector('.outline-panel.show') !== null,
  }), 0));
})`;
// For comparison, a change of the page that lays out nothing of the document: the theme menu.
const MENU = `new Promise((resolve) => {
  const t0 = performance.now();
  document.getElementById('theme-btn').click();
  requestAnimationFrame(() => setTimeout(() => {
    const drawn = performance.now() - t0;
    document.getElementById('theme-menu').classList.remove('show');
    requestAnimationFrame(() => setTimeout(() => resolve({ click: 0, drawn }), 0));
  }, 0));
})`;
// The search for the document's headings that the page makes in idle time, made again.
const SEARCH = `import('./viewer/headings.js').then(({ documentHeadings }) => {
  const t0 = performance.now();
  documentHeadings(document.getElementById('markdown-content'));
  return performance.now() - t0;
})`;
// Jumps to the heading nine tenths of the way down through its anchor, until the view holds still.
const JUMP = `(async () => {
  const m = await import('./main.js');
  const { documentHeadings, headingSlugger } = await import('./viewer/headings.js');
  const view = document.querySelector('.content-wrapper');
  view.scrollTop = 0;
  const headings = documentHeadings(document.getElementById('markdown-content'));
  const slug = headingSlugger();
  const anchors = headings.map((h) => slug(h.text));
  const at = Math.floor(headings.length * 0.9);
  const heading = headings[at];
  const t0 = performance.now();
  await m.jumpToFragment(anchors[at]);
  const landed = performance.now() - t0;
  return { landed, offset: heading.element.getBoundingClientRect().top - view.getBoundingClientRect().top };
})()`;

// The main thread's own time (thread ticks) in script, style and layout over a step: the work
// itself, which a machine that others share stretches much less than the time on the clock. The
// drawing of the frame after it is not in it.
const WORK = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration', 'DevToolsCommandDuration'];
async function timed(page, expression) {
  const metrics = async () => Object.fromEntries((await page.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const result = await page.evaluate(expression);
  const after = await metrics();
  return { ...result, work: WORK.reduce((sum, name) => sum + (after[name] - before[name]) * 1000, 0) };
}

const f1 = (n) => n.toFixed(1);

try {
  const file = nodeApiCorpus(path.join(work, 'node-api.md'));
  const mb = fs.statSync(file).size / 1048576;
  const cold = [];
  const warm = [];
  const full = [];
  const menu = [];
  const searches = [];
  const jumps = [];
  let entries = 0;
  for (let run = 0; run < runs; run++) {
    const app = await launch([file], { cwd: work });
    try {
      const page = await app.page('markdown-file-', { timeout: 180000 });
      // The button shows once a Markdown document is in the page.
      await waitFor(() => page.evaluate(`!document.querySelector('.welcome-message') && !document.getElementById('outline-btn').hidden`),
        { timeout: 180000, what: 'the document shown' });
      await sleep(1000);
      await page.send('Performance.enable', { timeDomain: 'threadTicks' });
      searches.push(await page.evaluate(SEARCH));
      await page.evaluate(HOLD_WIDTH);
      await page.evaluate(FRAME);
      const first = await timed(page, CLICK);
      if (!first.shown) throw new Error('the outline did not open');
      cold.push(first);
      entries = first.entries;
      await page.evaluate(CLICK);
      for (let i = 0; i < REPEATS; i++) {
        warm.push(await timed(page, CLICK));
        await page.evaluate(CLICK);
      }
      await page.evaluate(FREE_WIDTH);
      await page.evaluate(FRAME);
      for (let i = 0; i < REPEATS; i++) {
        full.push(await timed(page, CLICK));
        if (i < REPEATS - 1) await page.evaluate(CLICK);
      }
      jumps.push(await page.evaluate(JUMP));
      menu.push(await page.evaluate(MENU));
    } finally {
      await app.close();
    }
  }
  // The least of the times is the best reading of the work itself on a machine that others share.
  const line = (name, xs) => `${name}: click median ${f1(median(xs.map((x) => x.click)))} ms, least ${f1(Math.min(...xs.map((x) => x.click)))} ms, ` +
    `main thread's work median ${f1(median(xs.map((x) => x.work)))} ms (${xs.length} openings); to the next frame drawn median ${f1(median(xs.map((x) => x.drawn)))} ms`;
  console.log(`${os.cpus().length} cores, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; Markdown (Node.js API, ${mb.toFixed(1)} MB, ${entries} headings), ${runs} runs`);
  console.log(`finding the headings, done in idle time once the document is shown: median ${f1(median(searches))} ms, least ${f1(Math.min(...searches))} ms`);
  console.log(line('outline build, first opening (headings found beforehand)', cold));
  console.log(line('outline build, opening again', warm));
  console.log(line('opening at the usual width (the document laid out again, narrower)', full));
  console.log(`for comparison, opening the theme menu: to the next frame drawn median ${f1(median(menu.map((x) => x.drawn)))} ms`);
  console.log(`jump to the heading nine tenths down through its anchor: landed in median ${f1(median(jumps.map((j) => j.landed)))} ms, ` +
    `its top ${f1(median(jumps.map((j) => j.offset)))} px below the view's top`);
} finally {
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
