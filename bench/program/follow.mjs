// Following a file in the real program (release build, under Xvfb): from a write of the file to
// the frame after the following window shows the change, for a 100 KB Markdown document. The
// watcher waits for 250 ms of quiet before it tells the window, so that part is reported apart.
// Usage: node bench/program/follow.mjs [RUNS]   (default 10; median and worst reported)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';
import { median } from '../lib/measure.mjs';

const runs = Number(process.argv[2] || 10);
const DEBOUNCE_MS = 250;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-follow-bench-'));

function document100k(mark) {
  const parts = [`# Followed document\n\nRevision ${mark}.\n`];
  for (let i = 0; parts.join('').length < 100 * 1024; i++) {
    parts.push(`\n## Section ${i}\n\nSome *text* with a [link](https://example.com/${i}) and \`code\`.\n\n- one\n- two\n\n` +
      '```js\nconst x = ' + i + ';\n```\n');
  }
  return parts.join('');
}

const file = path.join(work, 'followed.md');
fs.writeFileSync(file, document100k(0));
const app = await launch([file], { cwd: work });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Followed document'`),
    { what: 'the document' });
  await waitFor(() => app.windowTitles().includes('Quillora - followed.md'), { what: 'the shown window' });
  await sleep(1000);
  await page.evaluate(`window.quillora.invoke('set_follow_changes', { enabled: true })`);
  await page.evaluate(`document.getElementById('refresh-btn').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    document.getElementById('follow-option').classList.contains('active') || document.getElementById('follow-option').click();`);
  await page.evaluate(`window.quillora.listen('file-changed', () => { window.__toldAt = Date.now(); }); true`);
  const times = [];
  const told = [];
  const telling = [];
  for (let run = 1; run <= runs; run++) {
    // The page notes the wall-clock time of the first frame after the new revision is in.
    await page.evaluate(`window.__shownAt = new Promise((resolve) => {
      const content = document.getElementById('markdown-content');
      const observer = new MutationObserver(() => {
        if (!content.textContent.includes('Revision ${run}.')) return;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(Date.now())));
      });
      observer.observe(content, { childList: true, subtree: true, characterData: true });
    }); true`);
    const text = document100k(run);
    const written = Date.now();
    fs.writeFileSync(file, text);
    const shown = await Promise.race([page.evaluate("window.__shownAt"), new Promise((_, reject) => setTimeout(() => reject(new Error(`revision ${run} not shown`)), 10000))]);
    times.push(shown - written);
    const toldAt = await page.evaluate('window.__toldAt');
    told.push(shown - toldAt);
    telling.push(toldAt - written);
    await sleep(400);
  }
  for (const xs of [times, told, telling]) xs.sort((a, b) => a - b);
  const shown = median(times);
  console.log(`write to shown, 100 KB Markdown, ${runs} runs: median ${shown} ms (${shown - DEBOUNCE_MS} ms after the ${DEBOUNCE_MS} ms debounce), ` +
    `best ${times[0]} ms, worst ${times[times.length - 1]} ms`);
  console.log(`all: ${times.join(' ')}`);
  console.log(`from the window being told to shown: median ${median(told)} ms, all: ${told.join(' ')}`);
  console.log(`from the write to the window being told: median ${median(telling)} ms, all: ${telling.join(' ')}`);
  console.log(`load average: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
} finally {
  await app.close();
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
