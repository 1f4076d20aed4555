// The shortcuts sheet and the editor's writing aids in the real program, with keys pressed
// through Qt: F1 in a viewer and in an editor, Ctrl+B and Ctrl+K on a selection, the word count,
// the line-number and wrap toggles surviving a restart, and spell checking with the system's
// dictionary. One program run for the keys, a second one for the restart.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, stopDisplay, waitFor } from './lib/app.mjs';
import { shortcutTable } from '../../pages/shared/shortcut-table.js';

after(() => stopDisplay());

const sheetRows = (page) => page.evaluate(`document.querySelector('#shortcut-sheet:not([hidden])')
  ? document.querySelectorAll('#shortcut-sheet tr').length : 0`);
const editorText = (editor) => editor.evaluate(`import(new URL('codemirror.js', location.href).href)
  .then(({ EditorView }) => EditorView.findFromDOM(document.querySelector('.cm-editor')).state.doc.toString())`);
const select = (editor, from, to) => editor.evaluate(`import(new URL('codemirror.js', location.href).href).then(({ EditorView }) => {
  const view = EditorView.findFromDOM(document.querySelector('.cm-editor'));
  view.focus();
  view.dispatch({ selection: { anchor: ${from}, head: ${to} } });
})`);
const gutter = (editor) => editor.evaluate(`!!document.querySelector('.cm-lineNumbers')`);
const wrapped = (editor) => editor.evaluate(`document.querySelector('.cm-content').classList.contains('cm-lineWrapping')`);

async function openEditor(app, viewer, filePath) {
  await viewer.evaluate(`window.quillora.invoke('open_editor_window', { filePath: ${JSON.stringify(filePath)}, previewWindow: window.quillora.currentWindow.label })`);
  const editor = await app.page('editor-');
  await waitFor(() => editor.evaluate(`document.getElementById('editor-status').textContent === 'Loaded'`), { what: 'the editor to load' });
  await waitFor(() => app.windowTitles().includes('Quillora Editor - notes.md'), { what: 'the editor window' });
  return editor;
}

test('F1 shows every shortcut in viewer and editor; the mark keys, the count and the toggles work and are remembered', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-writing-'));
  const data = path.join(dir, 'data');
  const filePath = path.join(dir, 'notes.md');
  fs.writeFileSync(filePath, 'Some plain words here.\n');
  const store = path.join(data, 'io.quillora.Quillora', '.quillora.dat');
  const stored = () => (fs.existsSync(store) ? JSON.parse(fs.readFileSync(store, 'utf8')).preferences : {});
  let app = await launch([filePath], { cwd: dir, env: { XDG_DATA_HOME: data } });
  try {
    const viewer = await app.page('markdown-file-');
    await waitFor(() => app.windowTitles().includes('Quillora - notes.md'), { what: 'the viewer window' });
    app.key('Quillora - notes.md', 'F1');
    await waitFor(async () => (await sheetRows(viewer)) === shortcutTable.length, { what: 'the sheet in the viewer' });
    app.key('Quillora - notes.md', 'Escape');
    await waitFor(async () => (await sheetRows(viewer)) === 0, { what: 'Escape to close the sheet' });

    const editor = await openEditor(app, viewer, filePath);
    const title = 'Quillora Editor - notes.md';
    await waitFor(() => editor.evaluate(`document.getElementById('editor-counts').textContent === '4 words \u00b7 1 min read'`), { what: 'the word count' });
    app.key(title, 'F1');
    await waitFor(async () => (await sheetRows(editor)) === shortcutTable.length, { what: 'the sheet in the editor' });
    assert.equal(await sheetRows(viewer), 0, 'only the focused window shows it');
    app.key(title, 'Escape');
    await waitFor(async () => (await sheetRows(editor)) === 0, { what: 'Escape to close the sheet' });

    await select(editor, 5, 10);  // "plain"
    await waitFor(() => editor.evaluate(`document.getElementById('editor-counts').textContent.startsWith('1 of 4 words')`), { what: 'the selection\'s count' });
    app.key(title, 'ctrl+b');
    await waitFor(async () => (await editorText(editor)) === 'Some **plain** words here.\n', { what: 'Ctrl+B' });
    app.key(title, 'ctrl+z');
    await waitFor(async () => (await editorText(editor)) === 'Some plain words here.\n', { what: 'one undo' });
    await select(editor, 11, 16);  // "words"
    app.key(title, 'ctrl+k');
    await waitFor(async () => (await editorText(editor)) === 'Some plain [words](https://) here.\n', { what: 'Ctrl+K' });
    await waitFor(() => fs.readFileSync(filePath, 'utf8') === 'Some plain [words](https://) here.\n', { what: 'the save' });

    assert.deepEqual([await gutter(editor), await wrapped(editor)], [false, true]);
    app.key(title, 'ctrl+shift+l');
    app.key(title, 'ctrl+shift+w');
    await waitFor(async () => (await gutter(editor)) && !(await wrapped(editor)), { what: 'the toggles' });
    await waitFor(() => stored().show_line_numbers === true && stored().word_wrap === false, { what: 'the toggles stored' });

    // The build converted the system's dictionary (scripts/setup installs hunspell-en-us).
    assert.deepEqual(await editor.evaluate('window.__QUILLORA_SPELLING__'), ['en_US']);
    app.key(title, 'F7');
    await waitFor(() => editor.evaluate(`document.getElementById('editor-textarea').getAttribute('spellcheck') === 'true'`), { what: 'F7' });
  } finally {
    await app.close();
  }

  app = await launch([filePath], { cwd: dir, env: { XDG_DATA_HOME: data } });
  try {
    const viewer = await app.page('markdown-file-');
    const editor = await openEditor(app, viewer, filePath);
    await waitFor(async () => (await gutter(editor)) && !(await wrapped(editor)), { what: 'the toggles after a restart' });
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
