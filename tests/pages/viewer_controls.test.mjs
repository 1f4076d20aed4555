// Viewer page controls: the shortcut table row by row, themes, the Edit button and its alerts,
// menu events in the focused page only, and the paste fallback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openViewer, waitForCall, LABEL, DEFAULT_PREFS } from './lib/viewer.mjs';

let server;
let origin;
let browser;
before(async () => {
  ({ server, origin } = await startServer());
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function withViewer(options, fn) {
  const viewer = await openViewer(browser, origin, options);
  try {
    if (options.answers?.get_file_path_from_window_label) await waitForCall(viewer, 'start_file_watcher');
    else await waitForCall(viewer, 'get_opened_files', 10);
    // A shown PDF's plugin takes the focus when it has loaded; keys pressed after that would go to
    // the plugin, not the page. Let it, then give the focus back.
    if (String(options.answers?.get_file_path_from_window_label).endsWith('.pdf')) {
      await viewer.page.waitForFunction(() => document.activeElement?.tagName === 'EMBED', null, { timeout: 2000 }).catch(() => {});
      await viewer.page.evaluate(() => document.activeElement?.blur());
    }
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

const DOC = '/tmp/doc.md';
const PDF = '/tmp/doc.pdf';

async function resetPage(viewer) {
  await viewer.page.evaluate(() => {
    const overlay = document.querySelector('.find-overlay.show');
    if (overlay) document.getElementById('find-close').click();
    document.getElementById('theme-menu').classList.remove('show');
    if (document.querySelector('.outline-panel.show')) document.getElementById('outline-btn').click();
    document.activeElement?.blur();
    window.getSelection().removeAllRanges();
    window.__calls.length = 0;
    window.__execCommands.length = 0;
    window.__keys.length = 0;
    window.__alerts.length = 0;
    window.__printed = 0;
  });
}

// What a key press did, as far as the rows can tell.
async function effects(viewer) {
  await viewer.settle();
  return viewer.page.evaluate(() => ({
    prevented: window.__keys.at(-1)?.prevented,
    find: !!document.querySelector('.find-overlay.show'),
    printed: window.__printed,
    menu: document.getElementById('theme-menu').classList.contains('show'),
    outline: !!document.querySelector('.outline-panel.show'),
    exec: window.__execCommands.slice(),
    selected: window.__selected(),
    calls: window.__calls.map((c) => c.command).filter((c) => !['edit_availability', 'get_preferences'].includes(c)),
    alerts: window.__alerts.slice(),
  }));
}

const NONE = { find: false, printed: 0, menu: false, outline: false, exec: [], selected: null, calls: [], alerts: [] };

// key, document shown, expected effects (over NONE), default action cancelled
const ROWS = [
  ['Control+f', DOC, { find: true }, true],
  ['Control+Shift+F', DOC, { find: true }, true],
  ['Control+f', PDF, { calls: ['open_find_bar'] }, true],  // the window's find bar reaches into the PDF viewer
  ['Control+p', DOC, { printed: 1 }, true],
  ['Control+Shift+P', DOC, { printed: 1 }, true],
  ['Control+p', PDF, {}, false],
  ['Control+o', DOC, { calls: ['open_file_dialog'] }, true],
  ['Meta+o', DOC, { calls: ['open_file_dialog'] }, true],
  ['Control+Shift+O', DOC, { outline: true }, true],
  ['Control+Shift+O', PDF, {}, false],
  ['Control+r', DOC, { calls: ['file_version', 'render_file_to_html', 'window:set_title', 'window:is_visible', 'start_file_watcher'] }, true],
  ['Control+Shift+R', DOC, { calls: ['set_follow_changes'] }, true],
  ['Control+t', DOC, { menu: true }, true],
  ['Control+e', DOC, { calls: ['open_editor_window'] }, true],
  ['Control+Shift+E', DOC, {}, false],
  ['Control+l', DOC, {}, true],
  ['Control+Shift+Z', DOC, { exec: ['redo'] }, true],
  ['Control+z', DOC, { exec: ['undo'] }, true],
  ['Control+z', PDF, { exec: ['undo'] }, true],
  ['Control+y', DOC, { exec: ['redo'] }, true],
  ['Control+Shift+Y', DOC, { exec: ['redo'] }, true],
  ['Control+c', DOC, { exec: ['copy'] }, true],
  ['Control+c', PDF, {}, false],
  ['Control+x', DOC, { exec: ['cut'] }, true],
  ['Control+x', PDF, {}, false],
  ['Control+v', DOC, { exec: ['paste'] }, true],
  ['Control+v', PDF, {}, false],
  ['Control+a', DOC, { selected: 'document' }, true],
  ['Control+Shift+A', DOC, { selected: 'document' }, true],
  // The web view's own Select All, left to it on a PDF, takes no toolbar text either.
  ['Control+a', PDF, { selected: 'document' }, false],
  ['Control+n', DOC, { calls: ['create_new_window_command'] }, true],
  ['Control+Shift+N', DOC, {}, false],
  ['Control+w', DOC, { calls: ['window:close'] }, true],
  ['Control+q', DOC, {}, false],
  ['Alt+o', DOC, {}, false],
  ['f', DOC, {}, false],
];

test('each shortcut row acts and cancels the key exactly as its row says', async () => {
  for (const docPath of [DOC, PDF]) {
    await withViewer({ answers: { get_file_path_from_window_label: docPath } }, async (viewer, page) => {
      for (const [keys, doc, expected, prevented] of ROWS) {
        if (doc !== docPath) continue;
        await resetPage(viewer);
        await page.keyboard.press(keys);
        const got = await effects(viewer);
        assert.deepEqual(got, { ...NONE, ...expected, prevented }, `${keys} on ${doc}`);
      }
      // The theme shortcut toggles: a second press closes the menu. With a PDF shown, its plugin
      // takes the focus whenever it finishes loading, so the pair of keys is tried on the text only.
      if (docPath !== DOC) return;
      await resetPage(viewer);
      await page.keyboard.press('Control+t');
      await page.keyboard.press('Control+t');
      assert.equal((await effects(viewer)).menu, false);
    });
  }
  // Failures of a new window and of closing are logged.
  const answers = {
    get_file_path_from_window_label: DOC,
    create_new_window_command: () => { throw 'Failed to create window: x'; },
    'window:close': () => { throw 'nope'; },
  };
  await withViewer({ answers }, async (viewer, page) => {
    await page.keyboard.press('Control+n');
    await page.keyboard.press('Control+w');
    await viewer.settle();
    const errors = viewer.consoleLines.filter((l) => l.type === 'error').map((l) => l.text.split(':')[0]);
    assert.deepEqual(errors, ['Failed to create new window', 'Failed to close window']);
  });
});

test('the stored theme is applied, stored and announced at start-up', async () => {
  const stored = { ...DEFAULT_PREFS, theme: 'dark', window_width: 1234, font_size: 14 };
  await withViewer({ answers: { get_file_path_from_window_label: DOC, get_preferences: () => ({ ...stored }) } }, async (viewer, page) => {
    await waitForCall(viewer, 'save_preferences');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.deepEqual((await viewer.commands('save_preferences'))[0].args, { preferences: stored });
    assert.deepEqual((await viewer.commands('broadcast_theme_change'))[0].args, { theme: 'dark' });
    assert.deepEqual((await viewer.commands('render_file_to_html'))[0].args.theme, 'dark');
    await page.waitForFunction(() => document.getElementById('syntax-css')?.textContent === '/* syntax dark */');
    // The highlighter's stylesheet comes after the page's own.
    assert.ok(await page.evaluate(() => document.querySelector('link[rel=stylesheet]')
      .compareDocumentPosition(document.getElementById('syntax-css')) & Node.DOCUMENT_POSITION_FOLLOWING));
    assert.equal(await page.evaluate(() => document.getElementById('syntax-css').parentNode === document.head), true);
    assert.deepEqual(await page.$$eval('.theme-option.active', (els) => els.map((e) => e.dataset.theme)), ['dark']);
  });
  await withViewer({ answers: { get_preferences: () => { throw 'Failed to access store: x'; } } }, async (viewer, page) => {
    assert.equal(await page.getAttribute('html', 'data-theme'), 'system');
    assert.deepEqual((await viewer.commands('broadcast_theme_change'))[0].args, { theme: 'system' });
    assert.ok(viewer.consoleLines.some((l) => l.type === 'error' && l.text.startsWith('Failed to load preferences:')));
    assert.ok(viewer.consoleLines.some((l) => l.type === 'error' && l.text.startsWith('Failed to save preference:')));
    assert.equal((await viewer.commands('save_preferences')).length, 0);
  });
});

test('the theme menu applies, stores and announces; announcements are adopted without echo', async () => {
  const stored = { ...DEFAULT_PREFS, window_height: 777, word_wrap: true };
  await withViewer({ answers: { get_file_path_from_window_label: DOC, get_preferences: () => ({ ...stored }) } }, async (viewer, page) => {
    const menuOpen = () => page.evaluate(() => document.getElementById('theme-menu').classList.contains('show'));
    await page.click('#theme-btn');
    assert.equal(await menuOpen(), true);
    assert.equal(await page.isVisible('.theme-option[data-theme="drac"]'), true);
    await viewer.clearCalls();
    await page.click('.theme-option[data-theme="drac"]');
    await waitForCall(viewer, 'save_preferences');
    assert.equal(await menuOpen(), false);
    assert.equal(await page.getAttribute('html', 'data-theme'), 'drac');
    assert.deepEqual((await viewer.commands('save_preferences'))[0].args, { preferences: { ...stored, theme: 'drac' } });
    assert.deepEqual((await viewer.commands('broadcast_theme_change')).map((c) => c.args), [{ theme: 'drac' }]);
    assert.equal((await viewer.commands('render_file_to_html')).length, 0, 'a theme change does not re-render');

    // Outside clicks close the menu; clicks on the button's icon toggle it.
    await page.click('#theme-btn svg');
    assert.equal(await menuOpen(), true);
    await page.click('#markdown-content h1');
    assert.equal(await menuOpen(), false);

    // An announcement from another window: adopted, neither stored nor announced again.
    await viewer.clearCalls();
    await viewer.emit('theme-changed', 'light');
    await page.waitForFunction(() => document.getElementById('syntax-css').textContent === '/* syntax light */');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.deepEqual((await viewer.calls()).map((c) => c.command), ['get_syntax_css']);
    assert.deepEqual(await page.$$eval('.theme-option.active', (els) => els.map((e) => e.dataset.theme)), ['light']);
    assert.equal(await page.locator('style#syntax-css').count(), 1);

    // A failing stylesheet keeps the previous one.
    viewer.table.get_syntax_css = () => { throw 'Failed to generate syntax CSS'; };
    await viewer.emit('theme-changed', 'dark');
    await viewer.settle();
    assert.equal(await page.textContent('#syntax-css'), '/* syntax light */');
    assert.ok(viewer.consoleLines.some((l) => l.type === 'error' && l.text.startsWith('Failed to load syntax CSS:')));
  });
});

test('the Edit button follows the document, its tooltip says why it is disabled, and openEditor alerts the same', async () => {
  const refused = (reason) => ({ edit_availability: { editable: false, reason } });
  const cases = [
    // path, answers, button enabled, tooltip and alert after Ctrl+e (null: the editor opens)
    [null, {}, false, 'Please open a file first'],
    [PDF, {}, false, 'This file type is view-only and cannot be edited.'],
    ['/tmp/guide.rst', {}, false, 'This file type is view-only and cannot be edited.'],
    ['/tmp/ro.md', refused('This file is write-protected and cannot be edited.'), false, 'This file is write-protected and cannot be edited.'],
    ['/tmp/latin1.md', refused('The file is not UTF-8 text, so it cannot be edited here.'), false, 'The file is not UTF-8 text, so it cannot be edited here.'],
    ['/tmp/odd.MD', { edit_availability: () => { throw 'Failed to get metadata: x'; } }, false, 'Unable to verify edit permission for this file.'],
    ['/tmp/data.yml', { open_editor_window: () => { throw 'Failed to create editor window: no'; } }, true,
      'Failed to open editor: Failed to create editor window: no'],
    ['/tmp/notes.markdown', {}, true, null],
  ];
  for (const [path, answers, enabled, alert] of cases) {
    const all = path ? { ...answers, get_file_path_from_window_label: path } : answers;
    await withViewer({ answers: all }, async (viewer, page) => {
      await viewer.settle();
      assert.equal(await page.isEnabled('#edit-btn'), enabled, `${path} button`);
      assert.equal(await page.getAttribute('#edit-btn', 'title'), enabled ? 'Edit (Ctrl+E)' : alert, `${path} tooltip`);
      await page.keyboard.press('Control+e');
      await viewer.settle();
      assert.deepEqual(await page.evaluate(() => window.__alerts), alert ? [alert] : [], `${path} alert`);
      const opened = await viewer.commands('open_editor_window');
      if (!alert || alert.startsWith('Failed to open editor')) {
        assert.deepEqual(opened.map((c) => c.args), [{ filePath: path, previewWindow: LABEL }]);
      } else {
        assert.equal(opened.length, 0);
      }
      if (path && path !== PDF && !path.endsWith('.rst')) {
        assert.deepEqual((await viewer.commands('edit_availability')).at(-1).args, { path });
      }
      if (enabled) {
        await page.click('#edit-btn');
        await viewer.settle();
        assert.equal((await viewer.commands('open_editor_window')).length, 2, 'the button opens the editor too');
      }
    });
  }
});

test('menu events act only in the focused page; find not on a PDF', async () => {
  for (const [path, focused, expected] of [
    [DOC, true, { selected: 'document', printed: 1, find: true }],
    [DOC, false, { selected: null, printed: 0, find: false }],
    [PDF, true, { selected: 'document', printed: 1, find: false }],
  ]) {
    await withViewer({ answers: { get_file_path_from_window_label: path }, hasFocus: focused }, async (viewer, page) => {
      await viewer.emit('menu-edit', 'select-all');
      await viewer.emit('menu-edit', 'no-such-action');
      const selected = await page.evaluate(() => window.__selected());
      await viewer.emit('menu-print', null);
      await viewer.emit('menu-find', null);
      const got = await page.evaluate((s) => ({
        selected: s, printed: window.__printed, find: !!document.querySelector('.find-overlay.show'),
      }), selected);
      assert.deepEqual(got, expected, `${path} focused=${focused}`);
    });
  }
});

test('paste falls back to the clipboard text in the focused text field', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: DOC } }, async (viewer, page) => {
    await page.click('#find-btn');
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => 'pasted' }, configurable: true });
      const input = document.getElementById('find-input');
      input.value = 'abcdef';
      input.setSelectionRange(2, 4);
      window.__inputs = 0;
      document.body.addEventListener('input', () => { window.__inputs += 1; });
    });
    await page.keyboard.press('Control+v');
    await page.waitForFunction(() => document.getElementById('find-input').value !== 'abcdef');
    assert.deepEqual(await page.evaluate(() => {
      const input = document.getElementById('find-input');
      return [input.value, input.selectionStart, input.selectionEnd, window.__inputs];
    }), ['abpastedef', 8, 8, 1]);
    // Outside a text field nothing happens; a refused read ends quietly.
    await page.evaluate(() => {
      document.getElementById('find-input').blur();
      Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => { throw new Error('denied'); } }, configurable: true });
    });
    await viewer.emit('menu-edit', 'paste');
    await viewer.settle();
    assert.ok(!viewer.consoleLines.some((l) => l.type === 'pageerror'));
  });
});

test('the shortcuts sheet opens from the menu in the focused viewer, shows every shortcut and closes on Escape', async () => {
  const { shortcutTable } = await import('../../pages/shared/shortcut-table.js');
  await withViewer({ answers: { get_file_path_from_window_label: DOC } }, async (viewer, page) => {
    await page.focus('#find-btn');
    await viewer.emit('menu-shortcuts', null);
    await page.waitForSelector('#shortcut-sheet:not([hidden])');
    const listed = await page.$$eval('#shortcut-sheet tr', (rows) => rows.length);
    assert.equal(listed, shortcutTable.length);
    assert.equal(await page.evaluate(() => document.activeElement.closest('#shortcut-sheet') !== null), true, 'the sheet takes the focus');
    await page.keyboard.press('Control+t');
    assert.equal(await page.evaluate(() => document.getElementById('theme-menu').classList.contains('show')), false, 'page keys wait while the sheet is open');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('#shortcut-sheet:not([hidden])'), null);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'find-btn');
  });
});
