// Figures of the desktop comforts on the Node.js API Markdown corpus (one long document): the time
// and size of Export as HTML and Export as PDF, from accepting the dialog to the file written, and
// the time a zoom step takes to show (key press to the page laid out again at the new zoom).
// Usage: node bench/program/comforts.mjs [ROUNDS]   (needs nodejs or nodejs-doc installed)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { median, nodeApiCorpus } from '../lib/measure.mjs';
import { launch, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const rounds = Number(process.argv[2] || 3);
const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-comforts-bench-')));
const corpus = nodeApiCorpus(path.join(tmp, 'node-api.md'));
const app = await launch([corpus], { cwd: tmp, env: { QUILLORA_DATA_DIR: path.join(tmp, 'data') } });
const env = { ...process.env, DISPLAY: app.display };
const x = (...args) => execFileSync('xdotool', args, { env }).toString().trim();

// The file once it has stopped growing for `still` ms; the time it was complete.
async function written(file, since, still = 300) {
  let size = -1;
  let at = 0;
  for (;;) {
    const now = fs.existsSync(file) ? fs.statSync(file).size : -1;
    if (now > 0 && now === size && Date.now() - at >= still) return { ms: at - since, bytes: now };
    if (now !== size) {
      size = now;
      at = Date.now();
    }
    await sleep(20);
  }
}

try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'render', timeout: 60000 });
  const title = 'Quillora - node-api.md';
  await waitFor(() => app.windowTitles().includes(title), { what: 'the window' });
  const id = x('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
  await sleep(2000);
  console.log(`corpus: ${(fs.statSync(corpus).size / 1e6).toFixed(2)} MB of Markdown`);

  const zoomMs = [];
  for (let i = 0; i < rounds * 2; i++) {
    const key = i % 2 === 0 ? 'ctrl+equal' : 'ctrl+minus';
    const before = await page.evaluate('window.devicePixelRatio');
    x('windowfocus', '--sync', id);
    const t0 = Date.now();
    x('key', key);
    await waitFor(() => page.evaluate(`window.devicePixelRatio !== ${before}`), { interval: 5, what: 'the zoom' });
    await page.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    zoomMs.push(Date.now() - t0);
    await sleep(1500);  // the indicator goes
  }
  console.log(`zoom step, key to laid out: median ${median(zoomMs)} ms (${zoomMs.join(', ')})`);

  for (const [key, ext] of [['x', 'html'], ['d', 'pdf']]) {
    const times = [];
    let bytes = 0;
    for (let i = 0; i < rounds; i++) {
      const file = path.join(tmp, `node-api.${ext}`);
      fs.rmSync(file, { force: true });
      x('windowfocus', '--sync', id);
      x('mousemove', '--window', id, '18', '8', 'click', '1');
      await sleep(400);
      x('key', key);
      await sleep(1500);
      const t0 = Date.now();
      x('key', 'Return');
      const done = await written(file, t0);
      times.push(done.ms);
      bytes = done.bytes;
      if (ext === 'pdf') {
        const pages = execFileSync('pdfinfo', [file]).toString().match(/Pages:\s+(\d+)/)[1];
        console.log(`  ${pages} pages`);
      }
      await sleep(500);
    }
    console.log(`export as ${ext.toUpperCase()}: median ${median(times)} ms (${times.join(', ')}), ${(bytes / 1e6).toFixed(2)} MB`);
  }
} finally {
  await app.close();
  stopDisplay();
  fs.rmSync(tmp, { recursive: true, force: true });
}
