// The editor window end to end, on real files: timed saving and the preview's refresh, JSON
// layout, failed writes and closing, Quit, find, and scrolling together with the preview.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fixtures, launch, sleep, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

// A private copy of the editor fixtures, so that the tests may write and break them.
function workDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-editor-'));
  for (const name of fs.readdirSync(path.join(fixtures, 'editor'))) fs.copyFileSync(path.join(fixtures, 'editor', name), path.join(dir, name));
  return dir;
}

// Starts the program on a document (a fixture, or `text` written under that name), opens its
// editor and waits until both have loaded.
async function openWithEditor(file, { text, timeout = 15000 } = {}) {
  const dir = workDir();
  const filePath = path.join(dir, file);
  if (text !== undefined) fs.writeFileSync(filePath, text);
  const app = await launch([filePath], { cwd: dir });
  const viewer = await app.page('markdown-file-', { timeout });
  await waitFor(() => viewer.evaluate(`typeof window.refreshFile === 'function' && document.querySelector('#markdown-content') !== null && document.querySelector('#markdown-content').children.length > 0`), { what: 'the preview', timeout });
  await viewer.evaluate(`window.__refreshes = 0; (() => { const real = window.refreshFile; window.refreshFile = (...a) => { window.__refreshes++; return real(...a); }; })()`);
  await viewer.evaluate(`window.quillora.invoke('open_editor_window', { filePath: ${JSON.stringify(filePath)}, previewWindow: window.quillora.currentWindow.label })`);
  const editor = await app.page('editor-', { timeout });
  await waitFor(() => editor.evaluate(`document.getElementById('editor-status').textContent === 'Loaded'`), { what: 'the editor to load', timeout });
  const title = `Quillora Editor - ${file}`;
  await waitFor(() => app.windowTitles().includes(title), { what: 'the editor window' });
  return { app, dir, filePath, viewer, editor, title, cleanup: async () => { await app.close(); fs.rmSync(dir, { recursive: true, force: true }); } };
}

const statusOf = (editor) => editor.evaluate(`document.getElementById('editor-status').textContent`);
const insert = (editor, text) => editor.send('Input.insertText', { text });
// A key pressed in the page, as the keyboard sends it.
const KEY_CODES = { End: 35, Home: 36, ArrowRight: 39, Enter: 13, Escape: 27 };
async function press(editor, key, modifiers = 0) {
  const event = { key, code: key, windowsVirtualKeyCode: KEY_CODES[key], modifiers };
  await editor.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...event });
  await editor.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
}
const CTRL = 2;
// The caret at the end of the document, moved there by the keyboard.
async function focusEnd(editor) {
  await editor.evaluate(`document.getElementById('editor-textarea').focus()`);
  await press(editor, 'End', CTRL);
}
// What the surface holds, read from its state through the library the page loaded.
const editorText = (editor) => editor.evaluate(`import(new URL('codemirror.js', location.href).href)
  .then(({ EditorView }) => EditorView.findFromDOM(document.querySelector('.cm-editor')).state.doc.toString())`);
const mtime = (p) => fs.statSync(p).mtimeMs;

test('typing without a 700 ms pause writes nothing; the pause writes once and the preview renders once', async () => {
  const s = await openWithEditor('long.md');
  try {
    const before = fs.readFileSync(s.filePath, 'utf8');
    const stamp = mtime(s.filePath);
    await focusEnd(s.editor);
    for (const ch of '\nEdited here') {
      await insert(s.editor, ch);
      await sleep(150);
    }
    assert.equal(mtime(s.filePath), stamp, 'nothing written while typing');
    assert.equal(await statusOf(s.editor), 'Modified');
    await waitFor(() => fs.readFileSync(s.filePath, 'utf8') === `${before}\nEdited here`, { what: 'the save' });
    await waitFor(() => s.viewer.evaluate(`document.getElementById('markdown-content').textContent.includes('Edited here')`), { what: 'the preview to show the change' });
    await sleep(1500);
    assert.equal(await s.viewer.evaluate('window.__refreshes'), 1);
    assert.equal(await statusOf(s.editor), 'Saved');
  } finally {
    await s.cleanup();
  }
});

test('Cmd/Ctrl+s on an unchanged document writes nothing; Cmd/Ctrl+Shift+S does not save', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    const stamp = mtime(s.filePath);
    await focusEnd(s.editor);
    s.app.key(s.title, 'ctrl+s');
    await sleep(1000);
    assert.equal(mtime(s.filePath), stamp);
    assert.equal(await statusOf(s.editor), 'Loaded');
    await insert(s.editor, 'x');
    s.app.key(s.title, 'ctrl+shift+s');
    await sleep(300);
    assert.equal(mtime(s.filePath), stamp);
    assert.equal(await statusOf(s.editor), 'Modified');
    s.app.key(s.title, 'ctrl+s');
    await waitFor(() => fs.readFileSync(s.filePath, 'utf8').endsWith('x'), { what: 'the save from Ctrl+S' });
  } finally {
    await s.cleanup();
  }
});

test('undo with the real keys reaches back across a save, and the undone text is saved', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    const before = fs.readFileSync(s.filePath, 'utf8');
    await focusEnd(s.editor);
    await insert(s.editor, 'gone again');
    await waitFor(() => fs.readFileSync(s.filePath, 'utf8') === `${before}gone again`, { what: 'the save' });
    s.app.key(s.title, 'ctrl+z');
    await waitFor(async () => (await editorText(s.editor)) === before, { what: 'the undo' });
    await waitFor(() => fs.readFileSync(s.filePath, 'utf8') === before, { what: 'the undone text saved' });
    s.app.key(s.title, 'ctrl+shift+z');
    await waitFor(() => fs.readFileSync(s.filePath, 'utf8') === `${before}gone again`, { what: 'the redone text saved' });
  } finally {
    await s.cleanup();
  }
});

test('a 10 MB JSON opens laid out in the editor, and an edit typed in its middle is saved', async () => {
  const items = [];
  for (let i = 0, size = 0; size < 10 * 1024 * 1024; i++) {
    const item = { id: i, name: `item-${i}`, active: i % 3 === 0, tags: ['a', `t${i % 17}`], owner: null, nested: { path: `/data/${i}/file.json` } };
    size += JSON.stringify(item).length + 1;
    items.push(item);
  }
  const middle = Math.floor(items.length / 2);
  const s = await openWithEditor('big.json', { text: JSON.stringify({ items }), timeout: 60000 });
  try {
    const lines = await s.editor.evaluate(`import(new URL('codemirror.js', location.href).href)
      .then(({ EditorView }) => EditorView.findFromDOM(document.querySelector('.cm-editor')).state.doc.lines)`);
    assert.ok(lines > items.length * 10, `${lines} lines`);
    // Find brings the caret to the middle; the edit goes in after the match.
    s.app.key(s.title, 'ctrl+f');
    await waitFor(() => s.editor.evaluate(`document.activeElement && document.activeElement.id === 'find-input'`), { what: 'the find field' });
    await insert(s.editor, `item-${middle}"`);
    await press(s.editor, 'Enter');
    await waitFor(async () => (await s.editor.evaluate(`document.getElementById('find-count').textContent`)) === '1/1', { what: 'the match' });
    await press(s.editor, 'Escape');
    await s.editor.evaluate(`document.getElementById('editor-textarea').focus()`);
    await press(s.editor, 'ArrowRight');
    await insert(s.editor, ',"mark":1');
    await waitFor(async () => (await statusOf(s.editor)) === 'Saved', { what: 'the save', timeout: 60000 });
    const saved = JSON.parse(fs.readFileSync(s.filePath, 'utf8'));
    assert.equal(saved.items[middle].mark, 1);
    assert.equal(saved.items.length, items.length);
  } finally {
    await s.cleanup();
  }
});

test('JSON opens laid out like the preview; valid JSON is laid out on save, invalid JSON saved as typed', async () => {
  const s = await openWithEditor('data.json');
  try {
    const opened = await editorText(s.editor);
    const previewText = await s.viewer.evaluate(`document.querySelector('#markdown-content code').textContent`);
    assert.equal(opened.trimEnd(), previewText.trimEnd());
    assert.ok(opened.split('\n').length > 200);

    // A compact edit at the start is laid out again in the file and in the text area.
    await s.editor.evaluate(`document.getElementById('editor-textarea').focus()`);
    await press(s.editor, 'Home', CTRL);
    await press(s.editor, 'ArrowRight');
    await insert(s.editor, '"added":{"x":[1,2]},');
    await waitFor(async () => (await statusOf(s.editor)) === 'Saved', { what: 'the save' });
    const saved = fs.readFileSync(s.filePath, 'utf8');
    assert.equal(await editorText(s.editor), saved);
    assert.ok(saved.startsWith('{\n'), saved.slice(0, 40));
    assert.deepEqual(JSON.parse(saved).added, { x: [1, 2] });

    // Invalid JSON goes to disk exactly as typed.
    await focusEnd(s.editor);
    await insert(s.editor, ' trailing');
    await waitFor(async () => (await statusOf(s.editor)) === 'Saved', { what: 'the second save' });
    assert.equal(fs.readFileSync(s.filePath, 'utf8'), `${saved} trailing`);
  } finally {
    await s.cleanup();
  }
});

function makeUnwritable(p) {
  // Root writes read-only files anyway: a directory in the file's place fails for everyone.
  if (process.getuid && process.getuid() === 0) {
    fs.rmSync(p);
    fs.mkdirSync(p);
  } else {
    fs.chmodSync(p, 0o444);
  }
}

function questionBox(app) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillora$'], { env: { ...process.env, DISPLAY: app.display } }).toString().trim().split('\n').filter(Boolean);
  } catch (e) {
    return [];
  }
}

test('a failed write shows "Error saving"; Cmd/Ctrl+w keeps the window and asks before discarding', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    makeUnwritable(s.filePath);
    await focusEnd(s.editor);
    await insert(s.editor, 'unsaveable');
    await waitFor(async () => (await statusOf(s.editor)) === 'Error saving', { what: '"Error saving"' });
    s.app.key(s.title, 'ctrl+w');
    await waitFor(() => questionBox(s.app).length === 1, { what: 'the discard question' });
    assert.ok((await s.app.labels()).some((l) => l.startsWith('editor-')));
    assert.equal(await statusOf(s.editor), 'Error saving');
    s.app.key('Quillora', 'Escape');  // keep editing
    await waitFor(() => questionBox(s.app).length === 0, { what: 'the question to go' });
    await sleep(500);
    assert.ok((await s.app.labels()).some((l) => l.startsWith('editor-')), 'kept open');

    // The close button asks again; discarding closes the editor and leaves the preview.
    await s.editor.evaluate(`document.getElementById('close-btn').click()`);
    await waitFor(() => questionBox(s.app).length === 1, { what: 'the discard question again' });
    s.app.key('Quillora', 'alt+d');
    await waitFor(async () => !(await s.app.labels()).some((l) => l.startsWith('editor-')), { what: 'the editor to close' });
    assert.equal((await s.app.labels()).length, 1);
  } finally {
    await s.cleanup();
  }
});

test('Quit writes a dirty editor before the program ends', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    const before = fs.readFileSync(s.filePath, 'utf8');
    await focusEnd(s.editor);
    await insert(s.editor, 'last words');
    s.app.key(s.title, 'ctrl+q');  // well inside the 700 ms
    const { code } = await Promise.race([s.app.exited, sleep(10000).then(() => ({ code: 'timeout' }))]);
    assert.equal(code, 0);
    assert.equal(fs.readFileSync(s.filePath, 'utf8'), `${before}last words`);
  } finally {
    await s.cleanup();
  }
});

test('Quit with an editor that cannot write asks, and keeping it cancels the quit', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    makeUnwritable(s.filePath);
    await focusEnd(s.editor);
    await insert(s.editor, 'nowhere to go');
    s.app.key(s.title, 'ctrl+q');
    await waitFor(() => questionBox(s.app).length === 1, { what: 'the discard question' });
    s.app.key('Quillora', 'Escape');
    await sleep(1000);
    assert.equal(s.app.proc.exitCode, null, 'still running');
    assert.ok((await s.app.labels()).some((l) => l.startsWith('editor-')));
  } finally {
    await s.cleanup();
  }
});

const barOf = (editor) => editor.evaluate(`(() => {
  const el = document.getElementById('editor-bar');
  return el.hidden ? null : document.getElementById('editor-bar-text').textContent;
})()`);

test('the editor takes in a change on disk when nothing is unsaved, never overwrites it unseen, and Keep mine writes over it', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    const before = fs.readFileSync(s.filePath, 'utf8');
    // Its own save is not taken for a change on disk.
    await focusEnd(s.editor);
    await insert(s.editor, 'mine');
    await waitFor(async () => (await statusOf(s.editor)) === 'Saved', { what: 'the save' });
    await sleep(800);  // past the watch's quarter second
    assert.equal(await barOf(s.editor), null);
    assert.equal(await statusOf(s.editor), 'Saved');

    // Another program writes the file: the clean editor shows the new text.
    fs.writeFileSync(s.filePath, `${before}theirs`);
    await waitFor(async () => (await editorText(s.editor)) === `${before}theirs`, { what: 'the text from disk' });
    assert.equal(await statusOf(s.editor), 'Reloaded from disk');

    // With unsaved text, a change on disk holds the save and asks.
    await focusEnd(s.editor);
    await insert(s.editor, ' typed');
    fs.writeFileSync(s.filePath, 'replaced by another program\n');
    await waitFor(async () => (await barOf(s.editor)) === 'This file changed on disk', { what: 'the bar' });
    await sleep(1500);
    assert.equal(fs.readFileSync(s.filePath, 'utf8'), 'replaced by another program\n', 'nothing written over it');
    await s.editor.evaluate(`document.getElementById('keep-mine-btn').click()`);
    await waitFor(() => fs.readFileSync(s.filePath, 'utf8') === `${before}theirs typed`, { what: 'Keep mine to write' });
    assert.equal(await barOf(s.editor), null);
  } finally {
    await s.cleanup();
  }
});

test('a file that is not UTF-8 text opens read-only in the editor with the reason, and is never written', async () => {
  const dir = workDir();
  const filePath = path.join(dir, 'latin1.md');
  const bytes = Buffer.from('# Caf\xe9\n', 'latin1');
  fs.writeFileSync(filePath, bytes);
  const app = await launch([filePath], { cwd: dir });
  try {
    const viewer = await app.page('markdown-file-');
    // The button says first that no document is shown, until the document's own answer comes.
    await waitFor(() => viewer.evaluate(`!['Edit (Ctrl+E)', 'Please open a file first'].includes(document.getElementById('edit-btn').title)`),
      { what: 'the Edit button state' });
    assert.equal(await viewer.evaluate(`document.getElementById('edit-btn').disabled`), true);
    assert.match(await viewer.evaluate(`document.getElementById('edit-btn').title`), /UTF-8/);
    await viewer.evaluate(`window.quillora.invoke('open_editor_window', { filePath: ${JSON.stringify(filePath)}, previewWindow: window.quillora.currentWindow.label })`);
    const editor = await app.page('editor-');
    await waitFor(async () => (await statusOf(editor)) === 'Error loading file', { what: 'the failed load' });
    assert.match(await barOf(editor), /^Cannot edit: .*UTF-8/);
    await editor.evaluate(`document.getElementById('editor-textarea').focus()`);
    await insert(editor, 'x');
    await sleep(1500);
    assert.equal(await editorText(editor), '');
    assert.deepEqual(fs.readFileSync(filePath), bytes);
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the editor\'s find counts overlapping matches', async () => {
  const s = await openWithEditor('find.md');
  try {
    s.app.key(s.title, 'ctrl+f');
    await waitFor(() => s.editor.evaluate(`document.activeElement && document.activeElement.id === 'find-input'`), { what: 'the find field' });
    s.app.key(s.title, 'a', 'a', 'Return');
    await waitFor(async () => (await s.editor.evaluate(`document.getElementById('find-count').textContent`)) === '1/3', { what: '1/3' });
    s.app.key(s.title, 'Return');
    await waitFor(async () => (await s.editor.evaluate(`document.getElementById('find-count').textContent`)) === '2/3', { what: '2/3' });
  } finally {
    await s.cleanup();
  }
});

// ---- Scrolling together ------------------------------------------------------------------

// The preview's scrolling element: the largest one that can scroll.
const VIEWER_SCROLLER = `(() => {
  const all = [document.scrollingElement, ...document.querySelectorAll('*')].filter((e) => e && e.scrollHeight > e.clientHeight + 20 && (e === document.scrollingElement || /(auto|scroll)/.test(getComputedStyle(e).overflowY)));
  all.sort((a, b) => b.scrollHeight - a.scrollHeight);
  return all[0];
})()`;
const viewerFraction = (viewer) => viewer.evaluate(`(() => { const e = ${VIEWER_SCROLLER}; return e.scrollTop / Math.max(1, e.scrollHeight - e.clientHeight); })()`);
// The surface's scroller; `expr` may use t (the scroller), lh (a line's height) and gap (the space
// above the first line).
const editorTop = (editor) => editor.evaluate(`document.querySelector('.cm-scroller').scrollTop`);
const scrollEditor = (editor, expr) => editor.evaluate(`(() => {
  const t = document.querySelector('.cm-scroller');
  const lh = document.querySelector('.cm-line').getBoundingClientRect().height;
  const gap = parseFloat(getComputedStyle(document.querySelector('.cm-content')).paddingTop);
  t.scrollTop = ${expr};
  return t.scrollTop;
})()`);

test('a Markdown editor scrolled to its middle brings the preview to its middle; Cmd/Ctrl+l stops and restores it', async () => {
  const s = await openWithEditor('long.md');
  try {
    await scrollEditor(s.editor, '(t.scrollHeight - t.clientHeight) / 2');
    await waitFor(async () => Math.abs((await viewerFraction(s.viewer)) - 0.5) < 0.02, { what: 'the preview at its middle' });

    s.app.key(s.title, 'ctrl+l');
    await waitFor(async () => (await s.editor.evaluate(`document.getElementById('link-scroll-btn').getAttribute('aria-pressed')`)) === 'false', { what: 'the link off' });
    await sleep(300);
    await scrollEditor(s.editor, '0');
    await sleep(800);
    assert.ok(Math.abs((await viewerFraction(s.viewer)) - 0.5) < 0.02, 'the preview stays while unlinked');
    // Nor does the preview move the editor.
    await s.viewer.evaluate(`(() => { const e = ${VIEWER_SCROLLER}; e.scrollTop = e.scrollHeight; })()`);
    await sleep(800);
    assert.equal(await editorTop(s.editor), 0);

    s.app.key(s.title, 'ctrl+l');
    await waitFor(async () => (await s.editor.evaluate(`document.getElementById('link-scroll-btn').getAttribute('aria-pressed')`)) === 'true', { what: 'the link on' });
    await sleep(300);
    await scrollEditor(s.editor, '(t.scrollHeight - t.clientHeight) / 4');
    await waitFor(async () => Math.abs((await viewerFraction(s.viewer)) - 0.25) < 0.02, { what: 'the preview following again' });
  } finally {
    await s.cleanup();
  }
});

test('JSON line 40 at the top of the editor brings line 40 to the top of the preview', async () => {
  const s = await openWithEditor('data.json');
  try {
    await scrollEditor(s.editor, 'gap + 39 * lh');
    // The top of the preview's code line 40, measured against the top of its scrolling element.
    const line40Offset = `(() => {
      const code = document.querySelector('#markdown-content code');
      const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
      let breaks = 0, node;
      while ((node = walker.nextNode())) {
        const i = breaks < 39 ? node.data.split('').findIndex((c, k) => c === '\\n' && ++breaks === 39) : -1;
        if (breaks === 39) {
          const range = document.createRange();
          const at = i === -1 ? 0 : i + 1;
          range.setStart(node, Math.min(at, node.data.length));
          range.setEnd(node, Math.min(at + 1, node.data.length));
          const scroller = ${VIEWER_SCROLLER};
          const top = scroller === document.scrollingElement ? 0 : scroller.getBoundingClientRect().top;
          return range.getBoundingClientRect().top - top;
        }
      }
      return null;
    })()`;
    await waitFor(async () => {
      const offset = await s.viewer.evaluate(line40Offset);
      return offset !== null && Math.abs(offset) < 30;
    }, { what: 'line 40 at the top of the preview' });
  } finally {
    await s.cleanup();
  }
});

test('a text file\'s editor sends fractions and accepts the preview\'s lines', async () => {
  const s = await openWithEditor('notes.txt');
  try {
    await s.viewer.evaluate(`window.__sync = []; window.quillora.listen('scroll-sync', (e) => window.__sync.push(e.payload))`);
    await scrollEditor(s.editor, '(t.scrollHeight - t.clientHeight) / 2');
    await waitFor(async () => (await s.viewer.evaluate('window.__sync.length')) > 0, { what: 'the editor\'s message' });
    const message = (await s.viewer.evaluate('window.__sync')).find((m) => m.source.startsWith('editor-'));
    assert.equal(message.kind, 'markdown');
    assert.equal(message.line, null);
    assert.ok(Math.abs(message.percent - 0.5) < 0.02);
    await waitFor(async () => Math.abs((await viewerFraction(s.viewer)) - 0.5) < 0.02, { what: 'the preview at its middle' });

    // The preview sends its top line, which the editor applies.
    const lineHeight = await s.editor.evaluate(`document.querySelector('.cm-line').getBoundingClientRect().height + parseFloat(getComputedStyle(document.querySelector('.cm-content')).paddingTop)`);
    await s.viewer.evaluate(`(() => { const e = ${VIEWER_SCROLLER}; e.scrollTop = 0; })()`);
    await waitFor(async () => (await editorTop(s.editor)) < lineHeight, { what: 'the editor at the first lines' });
  } finally {
    await s.cleanup();
  }
});
