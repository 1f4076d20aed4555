// Files that are not documents: named pipes, devices, /proc files behind a link and PDFs past the
// size limit are refused with a message in their window or at the foot of the page; no read ever
// blocks, the other windows keep answering and the program still quits at once.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, sleep, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');
const shownText = `document.querySelector('#markdown-content').textContent`;

function hostileFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-hostile-'));
  for (let i = 1; i <= 4; i++) execFileSync('mkfifo', [path.join(dir, `pipe${i}.md`)]);
  fs.symlinkSync('/proc/self/pagemap', path.join(dir, 'pagemap.md'));
  fs.symlinkSync('/dev/zero', path.join(dir, 'zero.md'));
  // Sparse: 200 MB that take no room on disk.
  const pdf = path.join(dir, 'huge.pdf');
  fs.writeFileSync(pdf, '%PDF-1.4\n');
  fs.truncateSync(pdf, 200 * 1024 * 1024);
  fs.writeFileSync(path.join(dir, 'links.md'), '# Links\n\n[pagemap](pagemap.md) [zero](zero.md) [device](/dev/zero)\n');
  return dir;
}

test('pipes, devices, /proc files and oversized PDFs are refused without blocking any window or Quit', async () => {
  const dir = hostileFolder();
  const app = await launch([path.join(dir, 'links.md')], { cwd: dir });
  try {
    const page = await app.page(labelFor(path.join(dir, 'links.md')));
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Links'`), { what: 'the links document' });

    // Four pipes, each in its own window: each says what it is, none holds up a render thread.
    for (let i = 1; i <= 4; i++) {
      await page.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(path.join(dir, `pipe${i}.md`))} })`);
    }
    for (let i = 1; i <= 4; i++) {
      const pipe = await app.page(labelFor(path.join(dir, `pipe${i}.md`)));
      await waitFor(() => pipe.evaluate(`${shownText}.includes('not a regular file')`), { what: `pipe ${i} refused`, timeout: 5000 });
    }
    // A document still renders afterwards, so no render thread is stuck on a pipe.
    await page.evaluate(`window.refreshFile()`);
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Links'`), { what: 'a render after the pipes' });

    // Links to a /proc file, to a device behind a link and to a device: refused with the links' notice.
    for (const [index, name] of [[0, 'pagemap.md'], [1, 'zero.md'], [2, '/dev/zero']]) {
      await page.evaluate(`document.querySelectorAll('#markdown-content a')[${index}].click()`);
      await waitFor(() => page.evaluate(`[...document.querySelectorAll('.notice')].some((n) => n.textContent.includes(${JSON.stringify(name)}))`),
        { what: `the refusal of ${name}`, timeout: 5000 });
    }
    assert.equal((await app.labels()).filter((l) => l.startsWith('markdown-file-')).length, 5, 'no window opened for a refused link');

    // A PDF past the size limit is refused in its window at once, read off the GUI thread.
    const pdf = path.join(dir, 'huge.pdf');
    await page.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(pdf)} })`);
    const pdfPage = await app.page(labelFor(pdf));
    await waitFor(() => pdfPage.evaluate(`${shownText}.includes('larger than 128 MB')`), { what: 'the PDF refused', timeout: 10000 });
    const asked = Date.now();
    await page.evaluate(`window.quillora.invoke('get_all_windows', {})`);
    assert.ok(Date.now() - asked < 2000, 'another window answers');

    // Quit does not wait on anything.
    const quitAt = Date.now();
    app.proc.kill('SIGTERM');
    const { code } = await app.exited;
    assert.equal(code, 0);
    assert.ok(Date.now() - quitAt < 5000, `quit took ${Date.now() - quitAt} ms`);
  } finally {
    await app.close();
    await sleep(50);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
