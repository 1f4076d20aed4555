// The application as a whole: hand-over from later starts, the menu and its accelerators.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { binary, fixtures, launch, sleep, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');

test('a later start hands its document to the running program', async () => {
  const app = await launch(['sample.md']);
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'render' });

    // The same document again: no second window, and the second process ends at once.
    const again = spawnSync(binary, ['sample.md'], { cwd: fixtures, env: app.env, encoding: 'utf8', timeout: 10000 });
    assert.equal(again.status, 0, again.stderr);
    assert.deepEqual(await app.labels(), [labelFor(path.join(fixtures, 'sample.md'))]);

    // Another document, named relative to the second process's working directory.
    const other = spawnSync(binary, ['fixtures/second.md'], { cwd: path.dirname(fixtures), env: app.env, timeout: 10000 });
    assert.equal(other.status, 0);
    const second = await app.page(labelFor(path.join(fixtures, 'second.md')));
    await waitFor(() => second.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Second Document'`),
      { what: 'the handed-over document' });
    assert.equal((await app.labels()).length, 2);
  } finally {
    await app.close();
  }
});

// A PDF page leaves Ctrl+F to the menu (in a Markdown page its own find takes it).
test('menu accelerators reach the menu when the page leaves the key', async () => {
  const app = await launch(['paper.pdf']);
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => app.windowTitles().includes('Quillora - paper.pdf'), { what: 'the shown window' });
    await page.evaluate(`window.__events = []; window.quillora.listen('menu-find', (e) => window.__events.push(e.payload === null ? 'find' : 'bad'))`);
    app.key('Quillora - paper.pdf', 'ctrl+n');
    await waitFor(async () => (await app.labels()).length === 2, { what: 'New Window from Ctrl+N' });
    app.key('Quillora - paper.pdf', 'ctrl+f');
    await waitFor(() => page.evaluate('window.__events.length === 1 && window.__events[0] === "find"'), { what: 'menu-find' });
    app.key('Quillora - paper.pdf', 'ctrl+q');
    const { code } = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r({ code: 'timeout' }), 10000))]);
    assert.equal(code, 0);
  } finally {
    await app.close();
  }
});

test('resizing saves the logical size once, about 450 ms after the last resize', async () => {
  const app = await launch([]);
  try {
    await app.page('markdown-');
    const env = { ...process.env, DISPLAY: app.display };
    const id = await waitFor(() => execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillora$'], { env })
      .toString().trim().split('\n')[0], { what: 'the empty window' });
    const store = path.join(app.home, 'data', 'io.quillora.Quillora', '.quillora.dat');
    const before = fs.existsSync(store) ? fs.readFileSync(store, 'utf8') : '';
    for (const width of [700, 720, 740, 760]) {
      execFileSync('xdotool', ['windowsize', '--sync', id, String(width), '600'], { env });
      await sleep(100);
    }
    await sleep(150);  // within 450 ms of the last resize: nothing written yet
    assert.equal(fs.existsSync(store) ? fs.readFileSync(store, 'utf8') : '', before);
    const read = () => (fs.existsSync(store) ? JSON.parse(fs.readFileSync(store, 'utf8')).preferences : {});
    const saved = await waitFor(() => read().window_width === 760 && read(), { what: 'the saved size', timeout: 5000 });
    assert.ok(saved.window_height > 0);
  } finally {
    await app.close();
  }
});
