// Start-up and memory of the real program: time from process start to the first document
// rendered in its window, and the total PSS of the program and its helper processes with one
// window open. Median of several runs under Xvfb. Usage: node bench/program/startup.mjs [RUNS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { ensureDisplay, fixtures, launch, sleep, stopDisplay } from '../../tests/e2e/lib/app.mjs';
import { connect } from '../../tests/e2e/lib/cdp.mjs';
import { median } from '../lib/measure.mjs';

const runs = Number(process.argv[2] || 7);

function descendants(pid) {
  const out = [pid];
  for (const child of fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) {
    out.push(...descendants(Number(child)));
  }
  return out;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch (e) { /* exited */ }
  }
  return total;
}

await ensureDisplay();
const times = [];
const pss = [];
for (let i = 0; i < runs; i++) {
  const t0 = performance.now();
  const spawnedAt = Date.now();
  const app = await launch(['sample.md'], { cwd: fixtures });
  let painted = null;
  // Poll the DevTools endpoint as fast as it answers until the heading is in the page.
  while (painted === null && performance.now() - t0 < 20000) {
    try {
      const res = await fetch(`http://127.0.0.1:${app.port}/json/list`);
      for (const t of await res.json()) {
        if (!t.url.startsWith('quillora://')) continue;
        const c = await connect(t.webSocketDebuggerUrl);
        const ok = await c.evaluate(`!!document.querySelector('#markdown-content h1')`).catch(() => false);
        // The window is hidden until its document is shown, so its first contentful paint is
        // the document's; measured in the page's clock, so polling adds nothing.
        const fcp = ok ? await c.evaluate(`new Promise((r) => requestAnimationFrame(() => {
            const p = performance.getEntriesByName('first-contentful-paint')[0];
            r(p ? performance.timeOrigin + p.startTime : null); }))`) : null;
        c.close();
        if (fcp) painted = fcp - spawnedAt;
      }
    } catch (e) { /* not up yet */ }
    if (painted === null) await sleep(5);
  }
  await sleep(1500);  // settle before measuring memory
  pss.push(pssKiB(descendants(app.proc.pid)) / 1024);
  times.push(painted);
  await app.close();
}
stopDisplay();
console.log(`first document painted: median ${median(times).toFixed(0)} ms over ${runs} runs (${times.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`memory (PSS, all processes, one window): median ${median(pss).toFixed(0)} MiB`);
try {
  console.log(`machine: ${execFileSync('nproc').toString().trim()} cores`);
} catch (e) { /* informational */ }
