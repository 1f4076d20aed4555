// The editor page in Chromium with a stand-in bridge: loading, timed saving, closing, find and keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, selection, status, text } from './editor-harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const MD = '/docs/notes.md';
const JSON_PATH = '/docs/Data.JSON';

async function typeText(page, typed) {
  await page.focus('#editor-textarea');
  await page.keyboard.type(typed);
}

test('loading: status, title, JSON laid out, raw on invalid JSON, read failure', async (t) => {
  const cases = [
    { name: 'markdown', path: MD, files: { [MD]: '# Hi\n' }, text: '# Hi\n', status: 'Loaded', title: 'Quillora Editor - notes.md' },
    { name: 'json laid out', path: JSON_PATH, files: { [JSON_PATH]: '{"a":[1,2]}' }, text: '{\n  "a": [\n    1,\n    2\n  ]\n}', status: 'Loaded', title: 'Quillora Editor - Data.JSON' },
    { name: 'invalid json raw', path: JSON_PATH, files: { [JSON_PATH]: '{"a":' }, text: '{"a":', status: 'Loaded', title: 'Quillora Editor - Data.JSON' },
    { name: 'backslash path', path: 'C:\\docs\\win.txt', files: { 'C:\\docs\\win.txt': 'x' }, text: 'x', status: 'Loaded', title: 'Quillora Editor - win.txt' },
    { name: 'read fails', path: '/missing.md', files: {}, text: '', status: 'Error loading file', title: null },
    { name: 'no path', files: {}, text: '', status: 'Ready', title: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context, calls } = await openEditor(browser, { path: c.path, preview: 'markdown-file-x', files: c.files, prefs: { theme: 'drac', window_width: 900, window_height: 800 } });
      assert.equal(await text(page), c.text);
      assert.equal(await status(page), c.status);
      assert.equal(await page.evaluate(() => window.__fake.title), c.title);
      assert.equal(await page.getAttribute('html', 'data-theme'), 'drac');
      assert.equal((await calls('read_file_for_editing')).length, c.path ? 1 : 0);
      await context.close();
    });
  }
});

test('theme: preferences failure keeps the light colours; theme-changed applies', async () => {
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: '' }, prefs: null });
  assert.equal(await page.getAttribute('html', 'data-theme'), null);
  await page.evaluate(() => window.__fake.emit('theme-changed', 'dark'));
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg-color').trim()), '#0d1117');
  await context.close();
});

test('typing without a 700 ms pause writes nothing; the pause writes once and refreshes once', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, preview: 'markdown-file-p', files: { [MD]: '' }, clock: true });
  for (const ch of 'abcdef') {
    await typeText(page, ch);
    await page.clock.runFor(650);
  }
  assert.equal((await calls('save_file')).length, 0);
  assert.equal(await status(page), 'Modified');
  await page.clock.runFor(60);
  const writes = await calls('save_file');
  assert.deepEqual(writes.map((w) => w.args), [{ path: MD, content: 'abcdef', expectedVersion: 'v1' }]);
  assert.deepEqual((await calls('refresh_preview')).map((c) => c.args), [{ window: 'markdown-file-p' }]);
  assert.equal(await status(page), 'Saved');
  await page.clock.runFor(5000);
  assert.equal((await calls('save_file')).length, 1);
  await context.close();
});

test('an edit made while a save is in flight keeps the page dirty and is saved next', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true, hold: { save_file: true } });
  await typeText(page, 'one');
  await page.clock.runFor(700);
  assert.equal((await calls('save_file')).length, 1);  // taken, not yet written
  await typeText(page, ' two');
  await page.evaluate(() => window.__fake.release('save_file'));
  await page.clock.runFor(1);
  assert.equal(await status(page), 'Modified');
  await page.evaluate(() => { window.__fake.config.hold = {}; });
  await page.clock.runFor(700);
  assert.deepEqual((await calls('save_file')).map((w) => w.args.content), ['one', 'one two']);
  assert.equal(await status(page), 'Saved');
  await context.close();
});

test('JSON: saving lays out valid JSON in place, saves invalid JSON as typed, never drops an edit', async () => {
  const { page, context, calls } = await openEditor(browser, { path: JSON_PATH, files: { [JSON_PATH]: '{}' }, clock: true });
  await page.focus('#editor-textarea');
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Backspace');
  await typeText(page, '{"b":1}');
  await page.clock.runFor(700);
  const laidOut = '{\n  "b": 1\n}';
  assert.equal(await text(page), laidOut);
  assert.equal((await calls('save_file')).at(-1).args.content, laidOut);

  await typeText(page, ',');  // no longer valid JSON
  await page.clock.runFor(700);
  assert.equal((await calls('save_file')).at(-1).args.content, laidOut + ',');
  assert.equal(await text(page), laidOut + ',');

  // The layout is under way when the user types again: the typed text stays, and is saved next.
  await page.evaluate(() => { window.__fake.config.hold = { layout_json: true }; });
  await page.keyboard.press('Backspace');
  await page.clock.runFor(700);
  await typeText(page, ' ');
  await page.evaluate(() => window.__fake.release('layout_json'));
  await page.clock.runFor(1);
  assert.equal(await text(page), laidOut + ' ');
  assert.equal(await status(page), 'Modified');
  await page.evaluate(() => { window.__fake.config.hold = {}; });
  await page.clock.runFor(700);
  assert.equal(await text(page), laidOut);
  assert.equal(await status(page), 'Saved');
  await context.close();
});

test('Cmd/Ctrl+s writes only a changed document; Cmd/Ctrl+Shift+S does not save', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: 'x' }, clock: true });
  await page.focus('#editor-textarea');
  await page.keyboard.press('Control+s');
  await page.clock.runFor(1);
  assert.equal((await calls('save_file')).length, 0);
  assert.equal(await status(page), 'Loaded');
  await typeText(page, 'y');
  await page.keyboard.press('Control+Shift+S');
  await page.clock.runFor(100);
  assert.equal((await calls('save_file')).length, 0);
  await page.keyboard.press('Control+s');
  await page.clock.runFor(1);
  assert.equal((await calls('save_file')).length, 1);
  assert.equal(await status(page), 'Saved');
  await page.clock.runFor(1000);  // the timed save finds nothing left to write
  assert.equal((await calls('save_file')).length, 1);
  await context.close();
});

test('closing never discards unwritten text', async (t) => {
  await t.test('close button writes first, then closes', async () => {
    const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true });
    await typeText(page, 'keep me');
    await page.click('#close-btn');
    await page.clock.runFor(1);
    assert.deepEqual((await calls()).filter((c) => c.command === 'save_file' || c.command === 'close').map((c) => c.command), ['save_file', 'close']);
    assert.equal(await page.evaluate(() => window.__fake.closed), true);
    await context.close();
  });
  await t.test('the window control: the page holds the close, writes, then closes', async () => {
    const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true });
    await typeText(page, 'typed just now');
    assert.equal(await page.evaluate(() => window.__quilloraBeforeClose()), false);
    await page.clock.runFor(1);
    assert.equal((await calls('save_file')).at(-1).args.content, 'typed just now');
    assert.equal(await page.evaluate(() => window.__fake.closed), true);
    await context.close();
  });
  await t.test('a failed write shows "Error saving" and Cmd/Ctrl+w asks instead of closing', async () => {
    const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true, failWrite: true });
    await typeText(page, 'precious');
    await page.clock.runFor(700);
    assert.equal(await status(page), 'Error saving');
    await page.keyboard.press('Control+w');
    await page.clock.runFor(1);
    assert.equal((await calls('save_file')).length, 2);  // tried once more
    assert.deepEqual(await page.evaluate(() => [window.__fake.closed, window.__fake.asked]), [false, 1]);
    assert.equal(await status(page), 'Error saving');
    // The window control asks again after another attempt; once writing works it closes.
    assert.equal(await page.evaluate(() => window.__quilloraBeforeClose()), false);
    await page.clock.runFor(1);
    assert.deepEqual(await page.evaluate(() => [window.__fake.closed, window.__fake.asked]), [false, 2]);
    await page.evaluate(() => { window.__fake.config.failWrite = false; });
    await page.keyboard.press('Control+w');
    await page.clock.runFor(1);
    assert.equal(await page.evaluate(() => window.__fake.closed), true);
    assert.equal(await page.evaluate((p) => window.__fake.config.files[p], MD), 'precious');
    await context.close();
  });
  await t.test('without a document nothing is written and the window closes', async () => {
    const { page, context, calls } = await openEditor(browser, { clock: true });
    await typeText(page, 'scratch');
    assert.equal(await status(page), 'Modified');
    await page.keyboard.press('Control+w');
    await page.clock.runFor(1000);
    assert.equal((await calls('save_file')).length, 0);
    assert.equal(await page.evaluate(() => window.__fake.closed), true);
    await context.close();
  });
});

test('find counts overlapping matches and steps through them', async () => {
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: 'xx\naAaA\n' } });
  await page.click('#find-btn');
  assert.equal(await page.getAttribute('.find-overlay', 'class'), 'find-overlay show');
  await page.fill('#find-input', 'aa');
  assert.equal(await page.textContent('#find-count'), '');  // typing does not search
  await page.press('#find-input', 'Enter');
  assert.equal(await page.textContent('#find-count'), '1/3');
  assert.deepEqual(await selection(page), [3, 5]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-input');
  await page.press('#find-input', 'Enter');
  assert.equal(await page.textContent('#find-count'), '2/3');
  assert.deepEqual(await selection(page), [4, 6]);
  await page.press('#find-input', 'Shift+Enter');
  await page.press('#find-input', 'Shift+Enter');
  assert.equal(await page.textContent('#find-count'), '3/3');  // wraps backwards
  await page.press('#find-input', 'Escape');
  assert.equal(await page.getAttribute('.find-overlay', 'class'), 'find-overlay');
  assert.deepEqual(await selection(page), [5, 7]);  // the selection stays
  await context.close();
});

test('the find field keeps both redo keys to itself, past the surface\'s own redo', async () => {
  for (const redo of ['Control+Shift+Z', 'Control+y']) {
    const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: 'base' } });
    // The surface has an edit to redo, which a redo key taken by the page would bring back.
    await typeText(page, 'typed ');
    await page.keyboard.press('Control+z');
    assert.equal(await text(page), 'base');
    await page.keyboard.press('Control+f');
    await page.keyboard.type('para');
    await page.keyboard.press('Control+z');
    assert.equal(await page.inputValue('#find-input'), '', `undone before ${redo}`);
    // The key as it reaches the window after the page's own handlers: a key the page takes is
    // cancelled there or goes no further.
    await page.evaluate(() => window.addEventListener('keydown', (e) => {
      if (!['Control', 'Shift'].includes(e.key)) window.__seen = { key: e.key.toLowerCase(), prevented: e.defaultPrevented };
    }));
    await page.keyboard.press(redo);
    assert.equal(await page.inputValue('#find-input'), 'para', `${redo} redoes in the field`);
    assert.deepEqual(await page.evaluate(() => window.__seen), { key: redo.slice(-1).toLowerCase(), prevented: false }, `the page leaves ${redo} to the field`);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'find-input');
    assert.equal(await text(page), 'base', 'the document is not redone');
    await context.close();
  }
});

test('find searches the whole document and brings a far match to the middle of the view', async () => {
  // Far beyond the lines the surface has laid out when the document opens.
  const lines = Array.from({ length: 20000 }, (_, i) => `line ${i + 1}`);
  lines[14999] = 'the needle';
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: lines.join('\n') } });
  await page.keyboard.press('Control+f');
  await page.fill('#find-input', 'NEEDLE');
  await page.press('#find-input', 'Enter');
  assert.equal(await page.textContent('#find-count'), '1/1');
  const start = lines.slice(0, 14999).join('\n').length + 1 + 'the '.length;
  assert.deepEqual(await selection(page), [start, start + 6]);
  await page.waitForFunction(() => [...document.querySelectorAll('.cm-line')].some((l) => l.textContent === 'the needle'));
  const offset = await page.evaluate(() => {
    const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent === 'the needle').getBoundingClientRect();
    const box = document.querySelector('.cm-scroller').getBoundingClientRect();
    return (line.top + line.bottom) / 2 - (box.top + box.bottom) / 2;
  });
  assert.ok(Math.abs(offset) <= 20, `match line ${offset}px from the middle`);
  await context.close();
});

test('shortcut table: the first matching row wins and cancels the default action', async () => {
  const rows = [
    { keys: 'Control+f', expect: { find: true } },
    { keys: 'Control+Shift+F', expect: { find: true } },
    { keys: 'Meta+p', expect: { command: 'print_window' } },
    { keys: 'Control+l', expect: { command: 'broadcast_scroll_link' } },
    { keys: 'Control+Shift+L', expect: {} },  // line numbers
    { keys: 'Control+Shift+J', expect: { prevented: false } },
    { keys: 'Control+s', expect: {} },  // nothing to write in a clean document, yet taken
    { keys: 'Control+w', expect: { command: 'close' } },
    { keys: 'Control+Shift+Z', expect: {} },  // undo and redo run on the surface's history
    { keys: 'Control+z', expect: {} },
    { keys: 'Control+Y', expect: {} },
    { keys: 'Control+c', expect: { exec: 'copy' } },
    { keys: 'Control+x', expect: { exec: 'cut' } },
    { keys: 'Control+a', expect: {} },
    { keys: 'Control+v', expect: { exec: 'paste' } },
    { keys: 'Control+Shift+S', expect: { prevented: false } },
    { keys: 'Alt+s', expect: { prevented: false } },
  ];
  const { page, context, calls } = await openEditor(browser, { path: MD, preview: 'markdown-file-p', files: { [MD]: 'text' } });
  // The surface's own bindings (Ctrl+A, Ctrl+Z and others) are on its content; a key the table
  // takes must never reach them.
  await page.evaluate(() => {
    window.__reached = [];
    document.getElementById('editor-textarea').addEventListener('keydown', (e) => {
      if (!['Control', 'Shift', 'Meta', 'Alt'].includes(e.key)) window.__reached.push(e.key);
    });
    window.addEventListener('keydown', (e) => { setTimeout(() => { window.__prevented = e.defaultPrevented; }, 0); }, true);
  });
  for (const row of rows) {
    await page.evaluate(() => {
      window.__prevented = null;
      window.__reached.length = 0;
      window.__execs.length = 0;
      window.__fake.calls.length = 0;
      document.querySelector('.find-overlay')?.classList.remove('show');
    });
    await page.focus('#editor-textarea');
    await page.keyboard.press(row.keys);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    const got = await page.evaluate(() => ({
      find: !!document.querySelector('.find-overlay.show'),
      execs: window.__execs,
      prevented: window.__prevented,
      reached: window.__reached.length > 0,
    }));
    const expectPrevented = row.expect.prevented ?? true;
    assert.equal(got.prevented, expectPrevented, `${row.keys} prevented`);
    assert.equal(got.reached, !expectPrevented, `${row.keys} reached the surface`);
    assert.equal(got.find, !!row.expect.find, `${row.keys} find`);
    assert.deepEqual(got.execs, row.expect.exec ? [row.expect.exec] : [], `${row.keys} edit action`);
    const commands = (await calls()).map((c) => c.command).filter((c) => ['print_window', 'broadcast_scroll_link', 'save_file', 'close'].includes(c));
    assert.deepEqual(commands, row.expect.command ? [row.expect.command] : [], `${row.keys} commands`);
    if (row.expect.command === 'print_window') assert.deepEqual((await calls('print_window'))[0].args, { window: 'markdown-file-p' });
  }
  await context.close();
});

test('menu events act only in the focused page; print needs a preview', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, preview: 'markdown-file-p', files: { [MD]: 'text' } });
  await page.evaluate(() => { document.hasFocus = () => false; window.__fake.emit('menu-print', null); window.__fake.emit('menu-find', null); window.__fake.emit('menu-edit', 'select-all'); });
  assert.equal((await calls('print_window')).length, 0);
  assert.equal(await page.$('.find-overlay.show'), null);
  assert.deepEqual(await page.evaluate(() => window.__execs), []);
  await page.evaluate(() => { document.hasFocus = () => true; window.__fake.emit('menu-print', null); window.__fake.emit('menu-edit', 'select-all'); window.__fake.emit('menu-edit', 'bogus'); });
  assert.equal((await calls('print_window')).length, 1);
  // Select All takes the document's text, whatever had the focus, and never the toolbar's.
  assert.deepEqual(await page.evaluate(() => window.__execs), []);
  assert.equal(await page.evaluate(() => String(window.getSelection())), 'text');
  await context.close();

  const alone = await openEditor(browser, { path: MD, files: { [MD]: 'text' } });
  await alone.page.evaluate(() => window.__fake.emit('menu-print', null));
  await alone.page.keyboard.press('Control+p');
  assert.equal((await alone.calls('print_window')).length, 0);
  await alone.context.close();
});

test('debug lines reach the console only in development', async () => {
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: '' } });
  const seen = [];
  page.on('console', (m) => seen.push(m.text()));
  await page.evaluate(() => { console.log('[DEBUG] hidden'); console.log('shown'); window.__DEV__ = true; console.log('[DEBUG] dev'); });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.deepEqual(seen, ['shown', '[DEBUG] dev']);
  await context.close();
});

test('the surface: the text element, its placeholder, no spell checking, colour by language', async () => {
  const { page, context } = await openEditor(browser, { path: '/d/a.yaml', files: { '/d/a.yaml': 'key: "value"\n' } });
  assert.deepEqual(await page.evaluate(() => {
    const el = document.getElementById('editor-textarea');
    return [el.isContentEditable, el.getAttribute('spellcheck'), el.getAttribute('aria-placeholder')];
  }), [true, 'false', 'Start typing...']);
  // The key and the string take the palette's colours for them.
  const colours = await page.evaluate(() => [...document.querySelectorAll('.cm-line span')].map((s) => [s.textContent, getComputedStyle(s).color]));
  const palette = await page.evaluate(() => ['--json-key', '--json-string'].map((v) => {
    const probe = document.body.appendChild(document.createElement('span'));
    probe.style.color = `var(${v})`;
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  }));
  assert.deepEqual([colours.find(([s]) => s === 'key')?.[1], colours.find(([s]) => s === '"value"')?.[1]], palette);
  await context.close();

  const empty = await openEditor(browser, {});
  assert.equal(await empty.page.textContent('.cm-placeholder'), 'Start typing...');
  await empty.context.close();
});

test('undo and redo reach back across saves; the JSON re-layout is one undoable step, never put back by the save', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true });
  await typeText(page, 'first');
  await page.clock.runFor(700);
  await typeText(page, ' second');
  await page.clock.runFor(700);
  assert.deepEqual((await calls('save_file')).map((w) => w.args.content), ['first', 'first second']);
  await page.keyboard.press('Control+z');
  assert.equal(await text(page), 'first');
  await page.keyboard.press('Control+z');
  assert.equal(await text(page), '');
  assert.equal(await status(page), 'Modified');  // undoing is an edit, saved like typing
  await page.keyboard.press('Control+Shift+Z');
  assert.equal(await text(page), 'first');
  await page.evaluate(() => window.__fake.emit('menu-edit', 'redo'));
  assert.equal(await text(page), 'first second');
  await context.close();

  const json = await openEditor(browser, { path: JSON_PATH, files: { [JSON_PATH]: '{}' }, clock: true });
  await json.page.focus('#editor-textarea');
  await json.page.keyboard.press('End');
  await json.page.keyboard.press('ArrowLeft');
  await json.page.keyboard.type('"a":[1,2]');
  await json.page.clock.runFor(700);
  const laidOut = '{\n  "a": [\n    1,\n    2\n  ]\n}';
  assert.equal(await text(json.page), laidOut);
  assert.deepEqual(await selection(json.page), [laidOut.indexOf(']') + 1, laidOut.indexOf(']') + 1]);  // the caret stays after the same character
  await json.page.keyboard.press('Control+z');
  assert.equal(await text(json.page), '{"a":[1,2]}');
  // What an undo brings back is saved as it is, not laid out again, so the next undo reaches the
  // typing behind it.
  await json.page.clock.runFor(700);
  assert.equal((await json.calls('save_file')).at(-1).args.content, '{"a":[1,2]}');
  assert.equal(await text(json.page), '{"a":[1,2]}');
  await json.page.keyboard.press('Control+z');
  assert.equal(await text(json.page), '{}');
  await json.page.keyboard.press('Control+y');
  await json.page.keyboard.press('Control+y');
  assert.equal(await text(json.page), laidOut);
  // Typing again lays out on save as before.
  await json.page.keyboard.press('Control+End');
  await json.page.keyboard.press('ArrowLeft');
  await json.page.keyboard.type(',"b":{}');
  await json.page.clock.runFor(700);
  assert.equal(await text(json.page), '{\n  "a": [\n    1,\n    2\n  ],\n  "b": {}\n}');
  await json.context.close();
});

test('typing in the middle of a 1 MB document changes just that place and is saved whole', async () => {
  const line = 'Some words of a paragraph that goes on for a while, to fill the document up.';
  const lines = Array.from({ length: Math.ceil(1e6 / (line.length + 1)) }, (_, i) => `${i} ${line}`);
  const doc = lines.join('\n');
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: doc }, clock: true });
  const middle = Math.floor(lines.length / 2);
  await page.keyboard.press('Control+f');
  await page.fill('#find-input', `${middle} Some`);
  await page.press('#find-input', 'Enter');
  await page.press('#find-input', 'Escape');
  await page.focus('#editor-textarea');
  await page.keyboard.press('ArrowRight');  // collapse to the match's end
  await page.keyboard.type('X');
  await page.clock.runFor(700);
  const written = (await calls('save_file')).at(-1).args.content;
  const at = doc.indexOf(`\n${middle} Some`) + `\n${middle} Some`.length;
  assert.equal(written.length, doc.length + 1);
  assert.equal(written.indexOf('X'), at, 'the character lands where the caret was');
  assert.ok(written === doc.slice(0, at) + 'X' + doc.slice(at));
  await context.close();
});

test('paste falls back to the clipboard where the browser refuses its command, replacing the selection', async () => {
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: 'one two three' } });
  // The system clipboard's stand-in (the page's origin may not read the real one).
  await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => 'TWO' } }));
  await page.focus('#editor-textarea');
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
  for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('Control+v');
  assert.deepEqual(await page.evaluate(() => window.__execs.slice(0, 1)), ['paste']);
  await page.waitForFunction(() => document.querySelector('.cm-line').textContent === 'one TWO three');
  assert.equal(await status(page), 'Modified');
  await context.close();
});
