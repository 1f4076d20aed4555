// The application as a whole: hand-over from later starts, the menu and its accelerators.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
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

// Sends one request naming several documents over the hand-over socket; resolves with the replies.
function handOver(socket, urls) {
  return new Promise((resolve, reject) => {
    let reply = '';
    const client = net.createConnection(socket, () => client.write(urls.map((u) => `open ${u}\n`).join('')));
    client.on('data', (d) => {
      reply += d;
      if (reply.split('\n').length > urls.length) client.end();
    });
    client.on('end', () => resolve(reply));
    client.on('error', reject);
  });
}

test('documents handed over together before set-up all get windows, the first one in the first window', async () => {
  // Set-up held back so that the hand-over surely comes first, as it can while the program starts.
  const app = await launch([], { env: { QUILLORA_TEST_SETUP_DELAY_MS: '2000' } });
  try {
    const socket = path.join(app.env.XDG_RUNTIME_DIR, 'quillora.sock');
    await waitFor(() => fs.existsSync(socket), { what: 'the hand-over socket' });
    const docs = ['second.md', 'sample.md'].map((f) => path.join(fixtures, f));
    assert.equal(await handOver(socket, docs.map((d) => pathToFileURL(d).href)), 'ok\nok\n');

    const first = await app.page((label) => /^markdown-[0-9a-f]{8}-/.test(label || ''));
    await waitFor(() => first.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Second Document'`),
      { what: 'the first handed-over document in the first window' });
    const other = await app.page(labelFor(docs[1]));
    await waitFor(() => other.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Sample Document'`),
      { what: 'the second handed-over document in a window of its own' });
    assert.equal((await app.labels()).length, 2);
    assert.equal(await first.evaluate(`window.quillora.invoke('get_opened_files').then((f) => f.length)`), 0);
  } finally {
    await app.close();
  }
});

// Inodes of the files the process watches, from its inotify descriptors.
function watchedInodes(pid) {
  const out = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fdinfo`)) {
    let info = '';
    try { info = fs.readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'); } catch (e) { continue; }
    for (const m of info.matchAll(/^inotify wd:\S+ ino:([0-9a-f]+)/gm)) out.add(m[1]);
  }
  return out;
}

test('closing a window stops its watch and leaves it out of the Window submenu', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-menu-'));
  const menuLog = path.join(tmp, 'menus.jsonl');
  const app = await launch(['sample.md'], { env: { QUILLORA_TEST_MENU_LOG: menuLog } });
  try {
    const docs = ['sample.md', 'second.md'].map((f) => path.join(fixtures, f));
    const inode = (f) => fs.statSync(f).ino.toString(16);
    const [a, b] = [labelFor(docs[0]), labelFor(docs[1])];
    await app.page(a);
    assert.equal(spawnSync(binary, ['second.md'], { cwd: fixtures, env: app.env, timeout: 10000 }).status, 0);
    const second = await app.page(b);
    await waitFor(() => docs.every((d) => watchedInodes(app.proc.pid).has(inode(d))), { what: 'both watches' });
    const lastMenus = () => JSON.parse(fs.readFileSync(menuLog, 'utf8').trim().split('\n').at(-1));
    assert.deepEqual(lastMenus()[a], ['New Window', 'Quillora - sample.md', 'Quillora - second.md']);

    await second.evaluate('window.quillora.currentWindow.close()').catch(() => {});  // the page goes away
    await waitFor(async () => (await app.labels()).length === 1, { what: 'the window to close' });
    await waitFor(() => !watchedInodes(app.proc.pid).has(inode(docs[1])), { what: 'the watch to stop' });
    assert.ok(watchedInodes(app.proc.pid).has(inode(docs[0])), 'the other window keeps its watch');
    assert.deepEqual(lastMenus(), { [a]: ['New Window', 'Quillora - sample.md'] });
  } finally {
    await app.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

// A PDF page leaves Ctrl+= to the menu's Zoom In, as every page does.
test('menu accelerators reach the menu when the page leaves the key', async () => {
  const app = await launch(['paper.pdf']);
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => app.windowTitles().includes('Quillora - paper.pdf'), { what: 'the shown window' });
    app.key('Quillora - paper.pdf', 'ctrl+n');
    await waitFor(async () => (await app.labels()).length === 2, { what: 'New Window from Ctrl+N' });
    app.key('Quillora - paper.pdf', 'ctrl+equal');
    await waitFor(() => page.evaluate('window.devicePixelRatio === 1.125'), { what: 'Zoom In from Ctrl+=' });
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
    await sleep(600);  // the size the window opened at is saved 450 ms after it appears; let that land first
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

test('opening a document brings forward the window that shows it now, and only that one', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-shown-'));
  const notes = path.join(dir, 'notes.md');
  const big = path.join(dir, 'big.txt');
  fs.writeFileSync(notes, '# Notes\n\nSee [the big file](big.txt).\n');
  fs.writeFileSync(big, 'big text\n');
  const app = await launch([notes], { cwd: dir });
  const start = (file) => spawnSync(binary, [file], { cwd: dir, env: app.env, encoding: 'utf8', timeout: 10000 });
  const heading = (page) => page.evaluate(`document.querySelector('#markdown-content h1, #markdown-content pre')?.textContent`);
  try {
    const first = await app.page('markdown-file-');
    await waitFor(async () => (await heading(first)) === 'Notes', { what: 'notes.md' });
    // Replaced in the same window, as Ctrl+O does after its dialog.
    await first.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(big)}))`);
    await waitFor(async () => (await heading(first))?.includes('big text'), { what: 'big.txt in place' });

    assert.equal(start(notes).status, 0);
    await waitFor(async () => (await app.labels()).length === 2, { what: 'a window for notes.md' });
    const firstLabel = await first.evaluate('window.quillora.currentWindow.label');
    const second = await app.page((label) => label && label !== firstLabel);
    await waitFor(async () => (await heading(second)) === 'Notes', { what: 'notes.md in the new window' });
    assert.ok((await heading(first)).includes('big text'), 'the first window still shows big.txt');

    // big.txt replaced on disk and shown again, then asked for from the command line and by a link.
    fs.writeFileSync(`${big}.new`, 'new big text\n');
    fs.renameSync(`${big}.new`, big);
    await first.evaluate('window.refreshFile()');
    await waitFor(async () => (await heading(first))?.includes('new big text'), { what: 'the replaced file shown' });
    assert.equal(start(big).status, 0);
    await second.evaluate(`[...document.querySelectorAll('#markdown-content a')].find((a) => a.textContent === 'the big file').click()`);
    await sleep(500);
    assert.equal((await app.labels()).length, 2, 'no third window');
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
