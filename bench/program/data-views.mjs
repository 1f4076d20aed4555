// The JSON view's own operations on the grammar corpus (about 8 MB) and on it thirteen times
// (about 100 MB), in the real program (release build, under Xvfb): the time to the first lines and
// the PSS then, the time to show the canonical form (made then) and to come back to the text as
// written (kept), to name the path of the last line and of a line in
// the middle (the program reads it off the layout from the line up to its parents), to copy a
// mid-document value, and to put line numbers in and take them out. One run each, printed.
// Usage: node bench/program/data-views.mjs [--no-100]   (QUILLORA_BIN picks another build)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, pssMiB, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const skip100 = process.argv.includes('--no-100');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-data-views-'));
execFileSync('python3', ['-c', `
import json, os, sys
src, out, big = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
data = [json.load(open(os.path.join(src, n), encoding='utf-8')) for n in sorted(os.listdir(src)) if n.endswith('.json')]
json.dump(data, open(os.path.join(out, 'grammars.json'), 'w', encoding='utf-8'), ensure_ascii=False)
if big:
    with open(os.path.join(out, 'grammars-x13.json'), 'w', encoding='utf-8') as f:
        f.write('[' + ','.join(json.dumps(data, ensure_ascii=False) for _ in range(13)) + ']')
`, path.join(repoRoot, 'node_modules/tm-grammars/grammars'), work, skip100 ? '0' : '1']);

const shownLines = `(document.querySelector('#markdown-content pre > code')?.textContent.length ?? 0) > 0`;
const timed = (page, body) => page.evaluate(`(async () => { const t0 = performance.now(); ${body}; return performance.now() - t0; })()`);
const frame = `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))`;
const f0 = (n) => (n == null ? '—' : n.toFixed(0));

try {
  const files = [['JSON (grammars)', 'grammars.json']];
  if (!skip100) files.push(['JSON x13', 'grammars-x13.json']);
  for (const [name, file] of files) {
    const full = path.join(work, file);
    const mb = fs.statSync(full).size / 1048576;
    const started = Date.now();
    const app = await launch([full], { cwd: work });
    try {
      const page = await app.page('markdown-file-', { timeout: 120000 });
      await waitFor(() => page.evaluate(shownLines), { timeout: 180000, what: 'the first lines' });
      const first = Date.now() - started;
      await sleep(1000);
      const pssShown = pssMiB(app.proc.pid);
      const count = await page.evaluate(`Number(document.querySelector('[data-line-count]')?.dataset.lineCount ?? 0)`);
      const ask = (command, line) => `await window.quillora.invoke('${command}', { path: ${JSON.stringify(full)}, theme: document.documentElement.dataset.theme || 'system', line: ${line} })`;
      const pathLast = await timed(page, ask('get_data_path', count - 2));
      const pathMiddle = await timed(page, ask('get_data_path', Math.floor(count / 2)));
      const middle = await page.evaluate(`(async () => ${ask('get_data_path', Math.floor(count / 2)).replace('await ', '')})()`);
      const valueMiddle = await timed(page, ask('get_data_value', Math.floor(count / 2) - 3));
      // The other form is in once the view's element is a new one holding lines.
      const switched = `await new Promise((r) => {
          const check = () => (document.querySelector('[data-line-count]') !== old && ${shownLines} ? r() : setTimeout(check, 10));
          check();
        });
        ${frame}`;
      const toCanonical = await timed(page, `const old = document.querySelector('[data-line-count]');
        document.getElementById('form-btn').click(); ${switched}`);
      await sleep(500);
      const toWritten = await timed(page, `const old = document.querySelector('[data-line-count]');
        document.getElementById('form-btn').click(); ${switched}`);
      await sleep(300);
      const numbersOn = await timed(page, `document.getElementById('numbers-btn').click(); ${frame}`);
      const numbersOff = await timed(page, `document.getElementById('numbers-btn').click(); ${frame}`);
      const pss = pssMiB(app.proc.pid);
      console.log(`${name} (${mb.toFixed(1)} MB, ${count} lines): first lines ${f0(first)} ms; canonical form ${f0(toCanonical)} ms, ` +
        `back as written ${f0(toWritten)} ms; path of the last line ${f0(pathLast)} ms, of the middle line ${f0(pathMiddle)} ms ` +
        `(${middle}); a middle value ${f0(valueMiddle)} ms; line numbers on ${f0(numbersOn)} ms, off ${f0(numbersOff)} ms; PSS ${f0(pssShown)} MiB shown, ` +
        `${f0(pss)} MiB with both forms kept`);
    } finally {
      await app.close();
    }
  }
} finally {
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
