// The editor's writing aids in Chromium with a stand-in bridge: the mark keys on real selections,
// one undo each; the word count; the remembered toggles; the shortcuts sheet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, text } from './editor-harness.mjs';
import { shortcutTable } from '../../pages/shared/shortcut-table.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const MD = '/docs/notes.md';

const setSelection = (page, from, to) => page.evaluate(async ([f, t]) => {
  const { EditorView } = await import('/codemirror.js');
  const view = EditorView.findFromDOM(document.querySelector('.cm-editor'));
  view.dispatch({ selection: { anchor: f, head: t } });
  view.focus();
}, [from, to]);
const counts = (page) => page.evaluate(() => {
  const el = document.getElementById('editor-counts');
  return el.hidden ? null : el.textContent;
});
const waitForCounts = (page, want) => page.waitForFunction((w) => {
  const el = document.getElementById('editor-counts');
  return (el.hidden ? null : el.textContent) === w;
}, want);

test('Ctrl+B, Ctrl+I and Ctrl+K mark the selection in one undoable step each, in Markdown only', async (t) => {
  const cases = [
    { keys: 'Control+b', text: 'one two three', select: [4, 7], want: 'one **two** three' },
    { keys: 'Control+b', text: 'one **two** three', select: [6, 9], want: 'one two three' },
    { keys: 'Control+i', text: 'one two three', select: [4, 7], want: 'one *two* three' },
    { keys: 'Control+k', text: 'one two three', select: [4, 7], want: 'one [two](https://) three' },
    { keys: 'Control+k', text: 'one [two](https://x.org) three', select: [5, 8], want: 'one two three' },
  ];
  for (const c of cases) {
    await t.test(`${c.keys} on ${c.text}`, async () => {
      const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: c.text } });
      await setSelection(page, ...c.select);
      await page.keyboard.press(c.keys);
      assert.equal(await text(page), c.want);
      await page.waitForFunction(() => document.getElementById('editor-status').textContent === 'Modified');
      await page.keyboard.press('Control+z');
      assert.equal(await text(page), c.text, 'one undo gives the text back');
      await context.close();
    });
  }
  await t.test('JSON and text leave the keys to the surface', async () => {
    for (const path of ['/docs/data.json', '/docs/notes.txt']) {
      const { page, context } = await openEditor(browser, { path, files: { [path]: '{"a": 1}' } });
      const before = await text(page);
      await setSelection(page, 1, 4);
      for (const keys of ['Control+b', 'Control+k']) await page.keyboard.press(keys);
      assert.equal(await text(page), before, path);
      await context.close();
    }
  });
});

test('the status counts the words, of the selection when there is one, with the reading time', async () => {
  const words = Array.from({ length: 460 }, (_, i) => `w${i}`).join(' ');
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: `# Title\n\n${words}\n` } });
  await waitForCounts(page, '461 words \u00b7 2 min read');
  await setSelection(page, 2, 7);
  await waitForCounts(page, '1 of 461 words \u00b7 2 min read');
  await setSelection(page, 0, 0);
  await page.keyboard.type('More ');
  await waitForCounts(page, '462 words \u00b7 2 min read');
  await context.close();

  const json = await openEditor(browser, { path: '/docs/d.json', files: { '/docs/d.json': '{"a": "b c"}' } });
  assert.equal(await counts(json.page), null, 'JSON shows no count');
  await json.context.close();
});

test('line numbers and soft wrap follow the preferences and are remembered when toggled', async () => {
  const prefs = { theme: 'dark', window_width: 700, window_height: 500, font_size: 15, word_wrap: null, show_line_numbers: null };
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: 'x\n'.repeat(5) }, prefs });
  const look = () => page.evaluate(() => ({
    numbers: !!document.querySelector('.cm-lineNumbers'),
    wrap: document.querySelector('.cm-content').classList.contains('cm-lineWrapping'),
  }));
  assert.deepEqual(await look(), { numbers: false, wrap: true }, 'absent preferences: no numbers, wrapped');
  await page.focus('#editor-textarea');
  await page.keyboard.press('Control+Shift+L');
  await page.keyboard.press('Control+Shift+W');
  assert.deepEqual(await look(), { numbers: true, wrap: false });
  await page.waitForFunction(() => window.__fake.count('save_preferences') === 2);
  const saved = (await calls('save_preferences')).map((c) => c.args.preferences);
  assert.deepEqual(saved[0], { ...prefs, show_line_numbers: true });
  assert.equal(saved[1].word_wrap, false);
  assert.equal(saved[1].theme, 'dark', 'the other fields stay as stored');
  await context.close();

  const again = await openEditor(browser, { path: MD, files: { [MD]: 'x\n' }, prefs: { ...prefs, show_line_numbers: true, word_wrap: false } });
  assert.deepEqual(await again.page.evaluate(() => ({
    numbers: !!document.querySelector('.cm-lineNumbers'),
    wrap: document.querySelector('.cm-content').classList.contains('cm-lineWrapping'),
  })), { numbers: true, wrap: false }, 'the stored toggles apply at start');
  await again.context.close();
});

test('the shortcuts sheet lists the whole table, opens only in the focused page and Escape gives the focus back', async () => {
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: 'text' } });
  await page.focus('#editor-textarea');
  await page.evaluate(() => { document.hasFocus = () => false; window.__fake.emit('menu-shortcuts', null); });
  assert.equal(await page.$('#shortcut-sheet:not([hidden])'), null, 'an unfocused window shows nothing');
  await page.evaluate(() => { document.hasFocus = () => true; window.__fake.emit('menu-shortcuts', null); window.__fake.emit('menu-shortcuts', null); });
  const rows = await page.$$eval('#shortcut-sheet:not([hidden]) section', (sections) => sections.flatMap((s) => [...s.querySelectorAll('tr')].map((tr) => ({
    section: s.querySelector('h3').textContent,
    keys: [...tr.querySelectorAll('kbd')].map((k) => k.textContent).join('+'),
    action: tr.querySelector('.shortcut-action').textContent,
  }))));
  const sortKey = (r) => `${r.section}|${r.keys}|${r.action}`;
  assert.deepEqual(rows.map(sortKey).sort(), shortcutTable.map(sortKey).sort());
  // Keys typed while the sheet is open stay in it, the editor's shortcuts too.
  await page.keyboard.type('zz');
  await page.keyboard.press('Control+Shift+L');
  assert.equal(await text(page), 'text');
  assert.equal(await page.$('.cm-lineNumbers'), null);
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#shortcut-sheet:not([hidden])'), null);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'editor-textarea');
  await context.close();
});

test('F7 turns spell checking on and off where a dictionary exists, and says why it cannot otherwise', async () => {
  const spellcheck = (page) => page.getAttribute('#editor-textarea', 'spellcheck');
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: 'Some wordz' }, spelling: ['en_US'] });
  assert.equal(await spellcheck(page), 'false', 'off at first');
  await page.focus('#editor-textarea');
  await page.keyboard.press('F7');
  assert.equal(await spellcheck(page), 'true');
  assert.match(await counts(page), /spelling: en_US$/);
  await page.keyboard.press('F7');
  assert.equal(await spellcheck(page), 'false');
  assert.doesNotMatch(await counts(page), /spelling/);
  await page.keyboard.press('Control+f');
  assert.equal(await page.getAttribute('#find-input', 'spellcheck'), 'false', 'a query is never marked');
  await context.close();

  const none = await openEditor(browser, { path: MD, files: { [MD]: 'Some wordz' } });
  await none.page.focus('#editor-textarea');
  await none.page.keyboard.press('F7');
  assert.equal(await spellcheck(none.page), 'false');
  const bar = await none.page.textContent('#editor-bar-text');
  assert.match(bar, /needs a dictionary.*hunspell-en-us/);
  await none.context.close();
});
