// A document handed to the running program: time from starting a second `quillora FILE` to the
// new window's document painted. The window is hidden until its document is shown, so its first
// contentful paint is the document's, read in the page's own clock. Median of RUNS documents
// handed to one running program under Xvfb. Usage: node bench/program/handover.mjs [RUNS]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { binary, fixtures, launch, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';
import { connect } from '../../tests/e2e/lib/cdp.mjs';
import { median } from '../lib/measure.mjs';

const runs = Number(process.argv[2] || 9);
const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-handover-'));
const app = await launch([path.join(fixtures, 'sample.md')]);
const times = [];
const exits = [];
const origins = [];  // from the start of the second process to the new page's time origin
try {
  const first = await app.page('markdown-file-');
  await waitFor(() => first.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'the first document' });
  await sleep(1000);
  for (let i = 0; i < runs; i++) {
    const file = path.join(dir, `doc-${i}.md`);
    fs.copyFileSync(path.join(fixtures, 'sample.md'), file);
    const label = labelFor(file);
    const spawnedAt = Date.now();
    const t0 = performance.now();
    const second = spawn(binary, [file], { env: app.env, stdio: 'ignore' });
    second.on('exit', () => exits.push(performance.now() - t0));
    let painted = null;
    while (painted === null && performance.now() - t0 < 10000) {
      try {
        for (const t of await (await fetch(`http://127.0.0.1:${app.port}/json/list`)).json()) {
          if (!t.url.startsWith('quillora://') || !t.webSocketDebuggerUrl) continue;
          const c = await connect(t.webSocketDebuggerUrl);
          try {
            if ((await c.evaluate('window.quillora && window.quillora.currentWindow.label')) !== label) continue;
            const fcp = await c.evaluate(`!document.querySelector('#markdown-content h1') ? null : new Promise((r) => requestAnimationFrame(() => {
                const p = performance.getEntriesByName('first-contentful-paint')[0];
                r(p ? [performance.timeOrigin, p.startTime] : null); }))`);
            if (fcp) {
              painted = fcp[0] + fcp[1] - spawnedAt;
              origins.push(fcp[0] - spawnedAt);
            }
          } finally {
            c.close();
          }
        }
      } catch (e) { /* page not ready */ }
      if (painted === null) await sleep(5);
    }
    if (painted === null) throw new Error(`document ${i} was not painted within 10 s`);
    times.push(painted);
    await sleep(500);
  }
} finally {
  await app.close();
  stopDisplay();
  fs.rmSync(dir, { recursive: true, force: true });
}
console.log(`handed-over document painted: median ${median(times).toFixed(0)} ms over ${runs} runs (${times.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`of which until the new page began loading: median ${median(origins).toFixed(0)} ms`);
console.log(`second process ended after: median ${median(exits).toFixed(0)} ms`);
