// A 100 MB JSON in the real program (release build, under Xvfb): the grammar corpus thirteen times
// as one array, generated here and never stored. It must open, show its first lines, and reach its
// last line by scrolling to the end. Prints the time from start to the first lines, the time to
// the last line, and the PSS of the program and its helpers (peak while loading, and settled).
// Usage: node bench/program/hundred-mb-json.mjs   (QUILLORA_BIN picks another build)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, pssMiB, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-100mb-'));
const file = path.join(work, 'grammars-x13.json');
execFileSync('python3', ['-c', `
import json, os, sys
src, out = sys.argv[1], sys.argv[2]
data = [json.load(open(os.path.join(src, n), encoding='utf-8')) for n in sorted(os.listdir(src)) if n.endswith('.json')]
with open(out, 'w', encoding='utf-8') as f:
    f.write('[' + ','.join(json.dumps(data, ensure_ascii=False) for _ in range(13)) + ']')
`, path.join(repoRoot, 'node_modules/tm-grammars/grammars'), file]);

const holder = `document.querySelector('#markdown-content pre > code, #markdown-content pre.plain-text')`;
const failed = `document.querySelector('#markdown-content .markdown-body > pre[style*="--danger"]')?.textContent`;

let app = null;
let code = 0;
try {
  const mb = fs.statSync(file).size / 1048576;
  const started = Date.now();
  app = await launch([file], { cwd: work });
  const page = await app.page('markdown-file-', { timeout: 120000 });
  let peak = 0;
  const shown = await waitFor(async () => {
    peak = Math.max(peak, pssMiB(app.proc.pid));
    const error = await page.evaluate(failed).catch(() => null);
    if (error) return `error: ${error}`;
    return page.evaluate(`(${holder}?.textContent.length ?? 0) > 0 && ${holder}.textContent.split('\\n')[0]`).catch(() => false);
  }, { timeout: 180000, interval: 100, what: 'the first lines' });
  const firstAt = Date.now() - started;
  if (String(shown).startsWith('error: ')) throw new Error(shown);
  const count = Number(await page.evaluate(`document.querySelector('[data-line-count]').dataset.lineCount`));
  const endStarted = Date.now();
  await page.evaluate(`(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = w.scrollHeight; })()`);
  // The last line of the canonical text closes the outer array.
  await waitFor(() => page.evaluate(`(() => {
    const h = ${holder};
    const gap = h.querySelector('.line-window-gap');
    const lines = h.textContent.split('\\n');
    return Number(gap.dataset.lines) + lines.length === ${count} && lines.at(-1) === ']';
  })()`), { timeout: 60000, what: 'the last line' }).catch(async (e) => {
    // What the window shows instead: the first line present, how many, the last, the scroll offset.
    console.error(await page.evaluate(`(() => { const h = ${holder}; const w = document.querySelector('.content-wrapper'); const t = h.textContent.split('\\n'); return JSON.stringify([h.querySelector('.line-window-gap')?.dataset.lines, t.length, t.at(-1), w.scrollTop, w.scrollHeight]); })()`).catch((x) => String(x)));
    throw e;
  });
  const endAt = Date.now() - endStarted;
  const inView = await page.evaluate(`(() => {
    const h = ${holder};
    const w = document.querySelector('.content-wrapper').getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(h);
    const r = range.getBoundingClientRect();
    return r.bottom <= w.bottom + 1 && r.bottom > w.top;
  })()`);
  await sleep(1500);
  const settled = pssMiB(app.proc.pid);
  console.log(`JSON x13 (${mb.toFixed(1)} MB, ${count.toLocaleString('en-US')} lines): first lines after ${firstAt} ms ` +
    `(first: ${JSON.stringify(shown)}); last line reached ${endAt} ms after scrolling to the end, in view: ${inView}; ` +
    `PSS ${settled.toFixed(0)} MiB (peak while loading ${Math.max(peak, settled).toFixed(0)} MiB); load ${os.loadavg()[0].toFixed(1)}`);
  if (!inView) code = 1;
} catch (e) {
  console.error(`failed: ${e.message}`);
  code = 1;
} finally {
  await app?.close();
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(code);
