// Ending on a signal (logout, shutdown, a closed terminal, Ctrl+C) in the real program: every
// editor writes its text first, within 3 s, or the program writes the text it keeps for an editor
// whose page cannot (its process ended too); what could not be written is reported on standard
// error, and the program exits 0. And a preferences file it cannot use never stops it starting.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fixtures, launch, sleep, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

// Starts the program on a copy of a fixture, opens its editor and waits until both have loaded.
async function openWithEditor(file, { env = {}, detached = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-signal-'));
  const filePath = path.join(dir, file);
  fs.copyFileSync(path.join(fixtures, 'editor', file), filePath);
  const app = await launch([filePath], { cwd: dir, env, detached });
  const viewer = await app.page('markdown-file-');
  await waitFor(() => viewer.evaluate(`document.querySelector('#markdown-content') !== null && document.querySelector('#markdown-content').children.length > 0`), { what: 'the preview' });
  await viewer.evaluate(`window.quillora.invoke('open_editor_window', { filePath: ${JSON.stringify(filePath)}, previewWindow: window.quillora.currentWindow.label })`);
  const editor = await app.page('editor-');
  await waitFor(() => editor.evaluate(`document.getElementById('editor-status').textContent === 'Loaded'`), { what: 'the editor to load' });
  return { app, dir, filePath, editor, cleanup: async () => { await app.close(); fs.rmSync(dir, { recursive: true, force: true }); } };
}

// The exit, or 'timeout' after `ms`, with how long it took from `since`.
async function exitOf(app, since, ms = 10000) {
  const end = await Promise.race([app.exited, sleep(ms).then(() => ({ code: 'timeout' }))]);
  return { ...end, after: Date.now() - since };
}

async function typeAtEnd(editor, text) {
  await editor.evaluate(`document.getElementById('editor-textarea').focus()`);
  await editor.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'End', code: 'End', windowsVirtualKeyCode: 35, modifiers: 2 });
  await editor.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'End', code: 'End', windowsVirtualKeyCode: 35, modifiers: 2 });
  await editor.send('Input.insertText', { text });
}

// ---- The editor page's own save-all --------------------------------------------------------

for (const signal of ['SIGTERM', 'SIGHUP']) {
  test(`${signal} within the 700 ms after typing: the typed text is on disk and the program exits 0`, async (t) => {
    const s = await openWithEditor('notes.txt');
    try {
      if (!(await s.editor.evaluate(`typeof window.__quilloraSaveAll === 'function'`))) {
        t.skip('the editor page has no __quilloraSaveAll');
        return;
      }
      const before = fs.readFileSync(s.filePath, 'utf8');
      await typeAtEnd(s.editor, 'last words');
      const since = Date.now();
      s.app.proc.kill(signal);  // well inside the 700 ms
      const end = await exitOf(s.app, since);
      assert.equal(end.code, 0, s.app.stderr);
      assert.equal(fs.readFileSync(s.filePath, 'utf8'), `${before}last words`);
      assert.doesNotMatch(s.app.stderr, /Could not save/);
    } finally {
      await s.cleanup();
    }
  });
}

// ---- Page processes that end with the program -------------------------------------------------

// Every process below `pid`, children first found first.
function descendants(pid) {
  const out = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`, { withFileTypes: true })) {
    let children = '';
    try {
      children = fs.readFileSync(`/proc/${pid}/task/${task.name}/children`, 'utf8');
    } catch {
      continue;  // the task ended meanwhile
    }
    for (const child of children.trim().split(/\s+/).filter(Boolean).map(Number)) out.push(child, ...descendants(child));
  }
  return out;
}

// The web engine's processes: the pages' and the ones that start them.
const isPageProcess = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('QtWebEngineProcess');
  } catch {
    return false;
  }
};

test('SIGTERM to the whole process group right after typing: the program writes the typed text and exits 0', async () => {
  const s = await openWithEditor('notes.txt', { detached: true });
  try {
    const before = fs.readFileSync(s.filePath, 'utf8');
    assert.ok(descendants(s.app.proc.pid).some(isPageProcess), 'the pages have processes of their own');
    await typeAtEnd(s.editor, 'typed at logout ü😀');
    // The keystroke's change reaches the program within milliseconds; the page's own save would
    // come only after 700 ms without typing, so what is on disk at the end the program wrote.
    await sleep(100);
    assert.equal(fs.readFileSync(s.filePath, 'utf8'), before, 'the page has not saved it yet');
    const since = Date.now();
    process.kill(-s.app.proc.pid, 'SIGTERM');  // as systemd ends a session: every process at once
    const end = await exitOf(s.app, since);
    assert.equal(end.code, 0, s.app.stderr);
    assert.equal(fs.readFileSync(s.filePath, 'utf8'), `${before}typed at logout ü😀`);
    assert.doesNotMatch(s.app.stderr, /Could not save/);
  } finally {
    try { process.kill(-s.app.proc.pid, 'SIGKILL'); } catch { /* the group is gone */ }
    await s.cleanup();
  }
});

test('page processes that ended before the signal: the program writes the typed text itself and exits 0', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    const before = fs.readFileSync(s.filePath, 'utf8');
    await typeAtEnd(s.editor, 'typed before the crash');
    await sleep(100);
    const pages = descendants(s.app.proc.pid).filter(isPageProcess);
    assert.ok(pages.length > 0, 'the pages have processes of their own');
    for (const pid of pages) process.kill(pid, 'SIGKILL');
    await sleep(300);
    const since = Date.now();
    s.app.proc.kill('SIGHUP');
    const end = await exitOf(s.app, since);
    assert.equal(end.code, 0, s.app.stderr);
    assert.equal(fs.readFileSync(s.filePath, 'utf8'), `${before}typed before the crash`);
    assert.doesNotMatch(s.app.stderr, /Could not save/);
    assert.ok(end.after < 3000, `exited after ${end.after} ms`);
  } finally {
    await s.cleanup();
  }
});

// ---- The shell's side, with save-all given by the test -------------------------------------

// Replaces the editor's save-all with `body`, a function expression returning a promise.
const stubSaveAll = (editor, body) => editor.evaluate(`window.__quilloraSaveAll = ${body}; true`);

// Leaves typed text that the program cannot write in the page's stead either: the file changes on
// disk under it, and the program's own write is refused as the editor's would be.
async function typeThenChangeOnDisk(s) {
  await typeAtEnd(s.editor, 'typed');
  await sleep(100);
  fs.writeFileSync(s.filePath, 'changed by another program');
}
const REFUSED = ', and writing the text the program kept failed: File changed on disk';

test('each editor\'s save-all is awaited before the program exits 0', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    // Slower than the signal, and through the bridge, as the page's own save goes.
    await stubSaveAll(s.editor, `() => new Promise((r) => setTimeout(r, 600))
      .then(() => window.quillora.invoke('write_file', { path: ${JSON.stringify(s.filePath)}, content: 'written on the way out' }))
      .then(() => true)`);
    const since = Date.now();
    s.app.proc.kill('SIGTERM');
    const end = await exitOf(s.app, since);
    assert.equal(end.code, 0, s.app.stderr);
    assert.equal(fs.readFileSync(s.filePath, 'utf8'), 'written on the way out');
    assert.doesNotMatch(s.app.stderr, /Could not save/);
    assert.ok(end.after >= 600 && end.after < 3000, `exited after ${end.after} ms`);
  } finally {
    await s.cleanup();
  }
});

test('a text that could not be written is reported on standard error, one line naming the file', async () => {
  const cases = [
    { body: `() => Promise.resolve(false)`, cause: 'the editor could not write it' },
    { body: `() => Promise.reject(new Error('No space left on device'))`, cause: 'No space left on device' },
  ];
  for (const c of cases) {
    const s = await openWithEditor('notes.txt');
    try {
      await stubSaveAll(s.editor, c.body);
      await typeThenChangeOnDisk(s);
      s.app.proc.kill('SIGINT');
      const end = await exitOf(s.app, Date.now());
      assert.equal(end.code, 0, s.app.stderr);
      const lines = s.app.stderr.split('\n').filter((l) => l.startsWith('Could not save'));
      assert.deepEqual(lines, [`Could not save ${s.filePath} before quitting: ${c.cause}${REFUSED}`]);
      assert.equal(fs.readFileSync(s.filePath, 'utf8'), 'changed by another program');
    } finally {
      await s.cleanup();
    }
  }
});

test('an editor that never answers holds the exit at most 3 s, and a second signal ends it at once', async () => {
  {
    const s = await openWithEditor('notes.txt');
    try {
      await stubSaveAll(s.editor, `() => new Promise(() => {})`);
      await typeThenChangeOnDisk(s);
      const since = Date.now();
      s.app.proc.kill('SIGTERM');
      const end = await exitOf(s.app, since);
      assert.equal(end.code, 0, s.app.stderr);
      assert.ok(end.after >= 2900 && end.after < 5000, `exited after ${end.after} ms`);
      assert.match(s.app.stderr, new RegExp(`Could not save ${s.filePath} before quitting: no answer within 3 s, and writing`));
    } finally {
      await s.cleanup();
    }
  }
  {
    const s = await openWithEditor('notes.txt');
    try {
      await stubSaveAll(s.editor, `() => new Promise(() => {})`);
      await typeThenChangeOnDisk(s);
      s.app.proc.kill('SIGTERM');
      await sleep(300);
      const since = Date.now();
      s.app.proc.kill('SIGTERM');
      const end = await exitOf(s.app, since);
      assert.equal(end.code, 0, s.app.stderr);
      assert.ok(end.after < 1500, `exited ${end.after} ms after the second signal`);
      assert.match(s.app.stderr, /before quitting: quit again before the editor had answered/);
    } finally {
      await s.cleanup();
    }
  }
});

// ---- Preferences the program cannot use ------------------------------------------------------

test('a preferences file nested a million deep: the program starts, shows its document and keeps the file', async () => {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-prefs-'));
  const store = path.join(data, '.quillora.dat');
  const deep = `{"preferences":${'['.repeat(1000000)}${']'.repeat(1000000)}}`;
  fs.writeFileSync(store, deep);
  const app = await launch([path.join(fixtures, 'sample.md')], { env: { QUILLORA_DATA_DIR: data } });
  try {
    const viewer = await app.page('markdown-file-');
    await waitFor(() => viewer.evaluate(`document.querySelector('#markdown-content') !== null && document.querySelector('#markdown-content').children.length > 0`), { what: 'the document' });
    await sleep(1500);  // the crash came about a second after the start
    assert.equal(app.proc.exitCode, null, app.stderr);
    assert.equal(await viewer.evaluate(`document.documentElement.getAttribute('data-theme')`), 'system');
    app.proc.kill('SIGTERM');
    const end = await exitOf(app, Date.now());
    assert.equal(end.code, 0, app.stderr);
    assert.equal(fs.readFileSync(`${store}.corrupt`, 'utf8'), deep, 'the user\'s file is kept aside');
    assert.ok(JSON.parse(fs.readFileSync(store, 'utf8')), 'what was written is readable');
  } finally {
    await app.close();
    fs.rmSync(data, { recursive: true, force: true });
  }
});
