// The program from the keyboard, with real key presses through Qt under a window manager: the
// document scrolls from the moment it shows and after the toolbar, the open dialog and the
// menus; the menu bar opens with Alt and its letters and with F10; find fields keep their own
// editing keys; Escape gives the focus back; Select All and Copy take the document only.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ensureDisplay, launch, sleep, stopDisplay, waitFor } from './lib/app.mjs';

let windowManager = null;
after(() => {
  windowManager?.kill();
  stopDisplay();
});

// A window manager, as a desktop has: focus and dialogs go as they do for a user.
async function startWindowManager(display) {
  try {
    execFileSync('which', ['openbox']);
  } catch (e) {
    return;
  }
  windowManager = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await sleep(500);
}

const TITLE = 'Quillora - tall.md';
const xdo = (display, ...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } }).toString().trim();
// Where a window is on the screen, by the X server.
const geometry = (display, id) => Object.fromEntries(xdo(display, 'getwindowgeometry', '--shell', id).split('\n')
  .map((line) => line.split('=')).filter(([k]) => ['X', 'Y', 'WIDTH', 'HEIGHT'].includes(k)).map(([k, v]) => [k, Number(v)]));
const visibleWindows = (display, name) => {
  try {
    return xdo(display, 'search', '--onlyvisible', '--name', name).split('\n').filter(Boolean);
  } catch (e) {
    return [];  // none matches
  }
};

test('the keyboard: scrolling, the toolbar, the menu bar, find fields, Escape and copying', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-keys-'));
  const tall = path.join(dir, 'tall.md');
  const paragraphs = Array.from({ length: 150 }, (_, i) => `Paragraph ${i + 1} of the document, long enough to wrap.`);
  fs.writeFileSync(tall, `# Tall document\n\n${paragraphs.join('\n\n')}\n\nThe last line.\n`);
  const display = await ensureDisplay();
  await startWindowManager(display);
  const app = await launch([tall], { cwd: dir });
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Tall document'`), { what: 'render' });
    await waitFor(() => visibleWindows(display, `^${TITLE}$`).length === 1, { what: 'the window' });
    // The first window fits the screen (1280 x 1024 under Xvfb), its frame and all.
    const firstAt = geometry(display, visibleWindows(display, `^${TITLE}$`)[0]);
    assert.ok(firstAt.Y >= 0 && firstAt.Y + firstAt.HEIGHT <= 1024, JSON.stringify(firstAt));
    const top = () => page.evaluate(`document.querySelector('.content-wrapper').scrollTop`);
    const key = (...keys) => app.key(TITLE, ...keys);
    const scrolls = async (keys, moved, what) => {
      const before = await top();
      key(...keys);
      await waitFor(async () => moved(await top(), before), { what, timeout: 5000 });
    };

    // From the moment it shows.
    await scrolls(['Next'], (now) => now > 0, 'Page Down at once');
    await scrolls(['End'], (now, before) => now > before, 'End');
    await scrolls(['Home'], (now) => now === 0, 'Home');
    await scrolls(['Down'], (now) => now > 0, 'an arrow');

    // After the open dialog, cancelled: Space scrolls, and the dialog does not come back.
    const openAt = await page.evaluate(`(() => { const r = document.getElementById('open-btn').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      page.send('Input.dispatchMouseEvent', { type, x: openAt[0], y: openAt[1], button: 'left', clickCount: 1 }).catch(() => {});
    }
    const dialogs = () => visibleWindows(display, '^Open');
    await waitFor(() => dialogs().length > 0, { what: 'the open dialog' });
    xdo(display, 'key', '--clearmodifiers', 'Escape');
    await waitFor(() => dialogs().length === 0, { what: 'the dialog gone' });
    await scrolls(['space'], (now, before) => now > before, 'Space after the dialog');
    await sleep(300);
    assert.equal(dialogs().length, 0, 'Space did not press Open again');

    // The menu bar by its letters and by F10: New Window from either opens a window.
    const windows = async () => (await app.labels()).length;
    key('alt+f');
    await sleep(200);
    key('n');
    await waitFor(async () => (await windows()) === 2, { what: 'Alt+F, N' });
    // The new window does not hide the one it came from.
    await waitFor(() => visibleWindows(display, '^Quillora$').length === 1, { what: 'the new window shown' });
    const newAt = geometry(display, visibleWindows(display, '^Quillora$')[0]);
    assert.ok(newAt.X !== firstAt.X || newAt.Y !== firstAt.Y, `${JSON.stringify(newAt)} over ${JSON.stringify(firstAt)}`);
    key('F10');
    await sleep(200);
    key('n');
    await waitFor(async () => (await windows()) === 3, { what: 'F10, N' });
    const own = await page.evaluate('window.quillora.currentWindow.label');
    for (const label of (await app.labels()).filter((l) => l !== own)) {
      const other = await app.page(label);
      await other.evaluate('window.quillora.currentWindow.close()').catch(() => {});
    }
    await waitFor(async () => (await windows()) === 1, { what: 'the new windows closed' });

    // The find field keeps Select All and Undo; Escape gives the keyboard back to the document.
    key('ctrl+f');
    await waitFor(() => page.evaluate(`document.activeElement?.id === 'find-input'`), { what: 'find' });
    xdo(display, 'type', 'Paragraph');
    key('ctrl+a');
    xdo(display, 'type', 'last');
    await waitFor(() => page.evaluate(`document.getElementById('find-input').value === 'last'`), { what: 'typing over the field' });
    key('ctrl+z');
    await waitFor(() => page.evaluate(`document.getElementById('find-input').value === 'Paragraph'`), { what: 'undo in the field' });
    assert.equal(await page.evaluate(`String(window.getSelection()).includes('Tall document')`), false);
    key('Escape');
    await waitFor(() => page.evaluate(`!document.querySelector('.find-overlay.show')`), { what: 'find closed' });
    await scrolls(['Next'], (now, before) => now > before, 'Page Down after find');

    // Select All and Copy take the document, not the toolbar or an overlay.
    key('ctrl+shift+o');
    await waitFor(() => page.evaluate(`!!document.querySelector('.outline-panel.show')`), { what: 'the outline' });
    key('Escape');
    key('ctrl+a', 'ctrl+c');
    await waitFor(async () => {
      const clip = await page.evaluate(`navigator.clipboard.readText()`);
      return clip.startsWith('Tall document') && clip.trim().endsWith('The last line.');
    }, { what: 'the document on the clipboard', interval: 200 });

    // The editor's find bar: Escape gives the typing back to the text.
    key('ctrl+e');
    const editor = await app.page('editor-');
    const editorTitle = 'Quillora Editor - tall.md';
    await waitFor(() => visibleWindows(display, `^${editorTitle}$`).length === 1, { what: 'the editor' });
    const editorAt = geometry(display, visibleWindows(display, `^${editorTitle}$`)[0]);
    assert.ok(editorAt.X !== firstAt.X || editorAt.Y !== firstAt.Y, 'the editor does not hide its preview exactly');
    await waitFor(() => editor.evaluate(`document.activeElement?.classList.contains('cm-content') === true`), { what: 'the text focused' });
    app.key(editorTitle, 'ctrl+f');
    await waitFor(() => editor.evaluate(`document.activeElement?.id === 'find-input'`), { what: 'the editor find' });
    app.key(editorTitle, 'Escape');
    xdo(display, 'type', 'typed ');
    await waitFor(() => editor.evaluate(`document.querySelector('.cm-content').textContent.includes('typed ')`), { what: 'typing after Escape' });
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
