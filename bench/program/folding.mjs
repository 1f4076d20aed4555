// Folding the JSON view of the grammar corpus (about 8 MB) and of it thirteen times (about
// 100 MB), in the real program (release build, under Xvfb): the time for the program to answer the
// foldable nodes once the document shows (the page asks for them as it opens), then fold all (from
// the key until the one row is drawn) and unfold all (until the lines are back), with the PSS at
// the first lines, once the nodes are in, and after each. One run each, printed.
// Usage: node bench/program/folding.mjs [--no-100]   (QUILLORA_BIN picks another build)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, pssMiB, repoRoot, stopDisplay, waitFor, sleep } from '../../tests/e2e/lib/app.mjs';

const skip100 = process.argv.includes('--no-100');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-folding-'));
execFileSync('python3', ['-c', `
import json, os, sys
src, out, big = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
data = [json.load(open(os.path.join(src, n), encoding='utf-8')) for n in sorted(os.listdir(src)) if n.endswith('.json')]
json.dump(data, open(os.path.join(out, 'grammars.json'), 'w', encoding='utf-8'), ensure_ascii=False)
if big:
    with open(os.path.join(out, 'grammars-x13.json'), 'w', encoding='utf-8') as f:
        f.write('[' + ','.join(json.dumps(data, ensure_ascii=False) for _ in range(13)) + ']')
`, path.join(repoRoot, 'node_modules/tm-grammars/grammars'), work, skip100 ? '0' : '1']);

const holder = `document.querySelector('#markdown-content pre > code')`;
const markers = `document.querySelectorAll('.fold-marker').length > 0`;
// A key to the page's own handlers, then two frames: the rows drawn.
const press = (key, shift) => `document.dispatchEvent(new KeyboardEvent('keydown', { key: '${key}', ctrlKey: true, shiftKey: ${shift}, bubbles: true }))`;
const until = (page, condition, timeout = 60000) => page.evaluate(`(async () => {
  const t0 = performance.now();
  ${condition.start};
  const stop = t0 + ${timeout};
  while (!(${condition.done})) {
    if (performance.now() > stop) return null;
    await new Promise((r) => setTimeout(r, 1));
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return performance.now() - t0;
})()`);
const f0 = (n) => (n == null ? 'timed out' : `${n.toFixed(0)} ms`);

try {
  const files = [['JSON (grammars)', 'grammars.json']];
  if (!skip100) files.push(['JSON x13', 'grammars-x13.json']);
  for (const [name, file] of files) {
    const full = path.join(work, file);
    const mb = fs.statSync(full).size / 1048576;
    const app = await launch([full], { cwd: work });
    try {
      const page = await app.page('markdown-file-', { timeout: 120000 });
      await waitFor(() => page.evaluate(`(${holder}?.textContent.length ?? 0) > 0`), { timeout: 180000, what: 'the first lines' });
      const shownAt = Date.now();
      const pssShown = pssMiB(app.proc.pid);
      await waitFor(() => page.evaluate(markers), { timeout: 180000, interval: 20, what: 'the fold markers' });
      const nodesAfter = Date.now() - shownAt;
      await sleep(1500);
      const pssNodes = pssMiB(app.proc.pid);
      const count = await page.evaluate(`Number(document.querySelector('[data-line-count]').dataset.lineCount)`);
      const foldAll = await until(page, {
        start: press('K', true),
        done: `${holder}.querySelectorAll('.fold-summary').length === 1 && ${holder}.textContent.split('\\n').length === 1`,
      });
      const pssFolded = pssMiB(app.proc.pid);
      const unfoldAll = await until(page, {
        start: press('J', true),
        done: `${holder}.querySelectorAll('.fold-summary').length === 0 && ${holder}.textContent.split('\\n').length > 20`,
      });
      const pss = pssMiB(app.proc.pid);
      console.log(`${name} (${mb.toFixed(1)} MB, ${count.toLocaleString('en-US')} lines): PSS ${pssShown.toFixed(0)} MiB at the first lines; ` +
        `fold markers ${nodesAfter} ms after them (PSS then ${pssNodes.toFixed(0)} MiB); ` +
        `fold all ${f0(foldAll)} (PSS ${pssFolded.toFixed(0)} MiB); unfold all ${f0(unfoldAll)} (PSS ${pss.toFixed(0)} MiB); load ${os.loadavg()[0].toFixed(1)}`);
    } finally {
      await app.close();
    }
  }
} finally {
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
