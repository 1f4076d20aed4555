// The viewer page in the real program: each kind rendered, the refresh marker, themes across
// windows, find from the keyboard, links reaching the opener and scroll sync between viewers.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fixtures, launch, sleep, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const dir = path.join(fixtures, 'viewer');
const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');

// Opens a path in this window as the open dialog would hand it over.
const openIn = (page, file) => page.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(file)}))`);
// The document shown, not the welcome that stands in the page until it comes (its heading too).
const rendered = (page) => waitFor(() => page.evaluate(`!document.querySelector('#markdown-content .welcome-message') &&
    !!document.querySelector('#markdown-content h1, #markdown-content pre, #markdown-content embed')`),
  { what: 'a rendered document' });

// Skips the test when the program lacks one of these backend commands.
async function lacks(t, page, commands) {
  for (const command of commands) {
    const answer = await page.evaluate(`window.quillora.invoke(${JSON.stringify(command)}, { __probe: true }).then(() => '', (e) => String(e))`);
    if (answer === `Command ${command} not found`) {
      t.skip(`needs ${command}`);
      return true;
    }
  }
  return false;
}

function tempCopy(name) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-viewer-'));
  const file = path.join(tmp, name);
  fs.copyFileSync(path.join(dir, name), file);
  return { tmp, file };
}

test('each kind renders in its window, titled after the file', async (t) => {
  const app = await launch([path.join(dir, 'rich.md')], { cwd: dir });
  try {
    const page = await app.page('markdown-file-');
    await rendered(page);
    if (await lacks(t, page, ['read_file_bytes_b64', 'start_file_watcher'])) return;
    const cases = [
      ['rich.md', `document.querySelector('#markdown-content h1').textContent === 'Rich Document' &&
        !!document.querySelector('#markdown-content .footnotes, #markdown-content section.footnotes, #markdown-content .footnote-definition')`],
      ['data.json', `!!document.querySelector('#markdown-content .highlight pre code.language-json')`],
      ['config.yaml', `!!document.querySelector('#markdown-content .highlight pre code.language-yaml')`],
      ['notes.txt', `document.querySelector('#markdown-content pre.plain-text')?.textContent.includes('<angle brackets> & ampersands')`],
      ['doc.pdf', `!!document.querySelector('#markdown-content embed.pdf-embed[type="application/pdf"]') && document.body.classList.contains('pdf-mode')`],
      ['missing.md', `/^Failed to stat file: /.test(document.querySelector('#markdown-content pre')?.textContent)`],
    ];
    for (const [name, check] of cases) {
      await openIn(page, path.join(dir, name));
      await waitFor(() => page.evaluate(check), { what: `${name} shown` });
      await waitFor(() => app.windowTitles().includes(`Quillora - ${name}`), { what: `${name} title` });
      if (name !== 'doc.pdf') assert.equal(await page.evaluate(`document.body.classList.contains('pdf-mode')`), false, name);
    }
  } finally {
    await app.close();
  }
});

test('an external change shows the refresh marker and a refresh clears it', async (t) => {
  const { tmp, file } = tempCopy('rich.md');
  const app = await launch([file], { cwd: tmp });
  try {
    const page = await app.page('markdown-file-');
    await rendered(page);
    if (await lacks(t, page, ['start_file_watcher'])) return;
    const marker = `document.getElementById('refresh-indicator').classList.contains('show')`;
    assert.equal(await page.evaluate(marker), false);
    // The page starts watching after it has shown its window; give that request time to land.
    await waitFor(() => app.windowTitles().includes('Quillora - rich.md'), { what: 'the shown window' });
    await sleep(1000);
    fs.writeFileSync(file, '# Changed On Disk\n');
    await waitFor(() => page.evaluate(marker), { what: 'the refresh marker' });
    assert.equal(await page.evaluate(`document.querySelector('#markdown-content h1').textContent`), 'Rich Document');
    app.key('Quillora - rich.md', 'ctrl+r');
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1').textContent === 'Changed On Disk'`),
      { what: 'the refreshed document' });
    // The marker clears once the refresh is done, which ends after the document is in.
    await waitFor(async () => (await page.evaluate(marker)) === false, { what: 'the marker cleared' });
  } finally {
    await app.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('a theme chosen in one window applies in the others and in a new window', async (t) => {
  const app = await launch([path.join(dir, 'rich.md')], { cwd: dir });
  try {
    const first = await app.page(labelFor(path.join(dir, 'rich.md')));
    await rendered(first);
    if (await lacks(t, first, ['get_preferences', 'save_preferences', 'broadcast_theme_change', 'get_syntax_css'])) return;
    await first.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(path.join(dir, 'notes.txt'))} })`);
    const second = await app.page(labelFor(path.join(dir, 'notes.txt')));
    await rendered(second);
    await first.evaluate(`document.getElementById('theme-btn').click(); document.querySelector('.theme-option[data-theme="drac"]').click()`);
    const isDrac = (page) => page.evaluate(`document.documentElement.dataset.theme === 'drac' &&
      document.querySelector('.theme-option.active')?.dataset.theme === 'drac' &&
      getComputedStyle(document.body).backgroundColor === 'rgb(40, 42, 54)' &&
      document.getElementById('syntax-css')?.textContent.length > 0`);
    await waitFor(() => isDrac(first), { what: 'drac in the first window' });
    await waitFor(() => isDrac(second), { what: 'drac in the second window' });
    // The choice is stored after it is announced; a window opened before the store lands would
    // read, store and announce the old theme.
    await waitFor(() => first.evaluate(`window.quillora.invoke('get_preferences').then((p) => p.theme === 'drac')`),
      { what: 'the stored choice' });
    await first.evaluate(`window.quillora.invoke('create_new_window_command', {})`);
    const third = await app.page((label) => label && /^markdown-[0-9a-f]{8}-/.test(label));
    await waitFor(() => isDrac(third), { what: 'drac in a new window' });
  } finally {
    await app.close();
  }
});

test('Ctrl+F opens the find overlay and Enter steps through the matches', async () => {
  const app = await launch([path.join(dir, 'rich.md')], { cwd: dir });
  try {
    const page = await app.page('markdown-file-');
    await rendered(page);
    await waitFor(() => app.windowTitles().includes('Quillora - rich.md'), { what: 'the shown window' });
    await page.evaluate(`window.__menuFind = 0; window.quillora.listen('menu-find', () => { window.__menuFind += 1; })`);
    app.key('Quillora - rich.md', 'ctrl+f');
    await waitFor(() => page.evaluate(`document.querySelector('.find-overlay.show') && document.activeElement.id === 'find-input'`),
      { what: 'the find overlay' });
    app.key('Quillora - rich.md', 'n', 'e', 's', 't', 'e', 'd', 'Return');
    await waitFor(() => page.evaluate(`document.getElementById('find-count').textContent === '1/3'`), { what: 'the first match' });
    app.key('Quillora - rich.md', 'Return');
    await waitFor(() => page.evaluate(`document.getElementById('find-count').textContent === '2/3'`), { what: 'the next match' });
    assert.equal(await page.evaluate('String(getSelection())'), 'nested');
    app.key('Quillora - rich.md', 'Escape');
    await waitFor(() => page.evaluate(`!document.querySelector('.find-overlay.show') && String(getSelection()) === ''`), { what: 'closing' });
    assert.equal(await page.evaluate('window.__menuFind'), 0, 'a key the page handles does not reach the menu');
  } finally {
    await app.close();
  }
});

test('a web link goes to the opener; other links go nowhere', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-opener-'));
  const record = path.join(tmp, 'opened.txt');
  const fake = path.join(tmp, 'xdg-open');
  fs.writeFileSync(fake, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${record}'\n`, { mode: 0o755 });
  const app = await launch([path.join(dir, 'rich.md')], { cwd: dir, env: { PATH: `${tmp}:${process.env.PATH}`, DEFAULT_BROWSER: fake } });
  try {
    const page = await app.page('markdown-file-');
    await rendered(page);
    const click = async (selector) => {
      await waitFor(() => page.evaluate(`!!document.querySelector(${JSON.stringify(selector)})`), { what: selector });
      const box = await page.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
      for (const type of ['mousePressed', 'mouseReleased']) {
        await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
      }
    };
    const url = await page.evaluate('location.href');
    await click('#markdown-content p a:not([href^="http"])');  // the link to another file
    await click('a[href="https://example.com/docs"]');
    await click('sup a');  // a footnote reference, which scrolls the page away from the links
    await waitFor(() => fs.existsSync(record) && fs.readFileSync(record, 'utf8').includes('https://example.com/docs'), { what: 'the opener' });
    await sleep(500);
    assert.equal(fs.readFileSync(record, 'utf8'), 'https://example.com/docs\n');
    assert.equal(await page.evaluate('location.href'), url);
  } finally {
    await app.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('two viewers of one Markdown file scroll together', async (t) => {
  const file = path.join(dir, 'rich.md');
  const app = await launch([file], { cwd: dir });
  try {
    const first = await app.page(labelFor(file));
    await rendered(first);
    if (await lacks(t, first, ['broadcast_scroll_sync'])) return;
    await first.evaluate(`window.quillora.invoke('create_new_window_command', {})`);
    const second = await app.page((label) => label && /^markdown-[0-9a-f]{8}-/.test(label));
    await waitFor(() => second.evaluate(`!!document.querySelector('.welcome-message')`), { what: 'the empty window' });
    await openIn(second, file);
    await rendered(second);
    const fraction = (page) => page.evaluate(`(() => { const w = document.querySelector('.content-wrapper');
      return w.scrollTop / Math.max(1, w.scrollHeight - w.clientHeight); })()`);
    await first.evaluate(`(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = 0.5 * (w.scrollHeight - w.clientHeight); })()`);
    await waitFor(async () => Math.abs((await fraction(second)) - 0.5) < 0.01, { what: 'the second viewer to follow' });
    await second.evaluate(`document.querySelector('.content-wrapper').scrollTop = 1e6`);
    await waitFor(async () => (await fraction(first)) > 0.99, { what: 'the first viewer to follow' });
  } finally {
    await app.close();
  }
});
