// The editor page and the file on disk: it edits only what it could load, every save names the
// version it was based on, and a change on disk is taken in or left to the user, never overwritten.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { bar, launchBrowser, openEditor, selection, status, text } from './editor-harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const MD = '/docs/notes.md';
const CHANGED = { text: 'This file changed on disk', choices: true };

async function typeText(page, typed) {
  await page.focus('#editor-textarea');
  await page.keyboard.type(typed);
}

const disk = (page, path = MD) => page.evaluate((p) => window.__fake.disk(p), path);
const changeOnDisk = (page, content, notify = true) => page.evaluate(([p, c, n]) => window.__fake.changeOnDisk(p, c, n), [MD, content, notify]);

test('a document that cannot be loaded is read-only, says why, and is never written', async (t) => {
  const cases = [
    { name: 'not UTF-8', config: { files: { [MD]: 'caf\u00e9' }, cannotEdit: { [MD]: 'the file is not UTF-8 text' } }, reason: 'Cannot edit: the file is not UTF-8 text' },
    { name: 'missing', config: { files: {} }, reason: 'Cannot edit: Failed to read file: No such file or directory (os error 2)' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context, calls } = await openEditor(browser, { path: MD, clock: true, ...c.config });
      assert.equal(await status(page), 'Error loading file');
      assert.deepEqual(await bar(page), { text: c.reason, choices: false });
      assert.equal(await page.evaluate(() => document.getElementById('editor-textarea').isContentEditable), false);
      // Keys, the paste fallback, the history and every way of saving change nothing.
      await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => 'pasted' } }));
      await typeText(page, 'x');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Control+v');
      await page.keyboard.press('Control+z');
      await page.keyboard.press('Control+s');
      await page.clock.runFor(5000);
      assert.equal(await text(page), '');
      assert.equal(await status(page), 'Error loading file');
      assert.equal(await page.evaluate(() => window.__quilloraSaveAll()), true);
      await page.keyboard.press('Control+w');
      await page.clock.runFor(1);
      assert.equal(await page.evaluate(() => window.__fake.closed), true, 'closes without asking');
      assert.equal((await calls('save_file')).length, 0);
      assert.equal((await calls('write_file')).length, 0);
      assert.equal((await calls('start_file_watcher')).length, 0);
      await context.close();
    });
  }
});

test('a save that finds the file changed holds every save until the user chooses', async (t) => {
  // The change reaches the editor only through the refused save (no watch event).
  async function conflicted() {
    const editor = await openEditor(browser, { path: MD, files: { [MD]: 'base\n' }, clock: true });
    const { page } = editor;
    await page.focus('#editor-textarea');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('mine');
    await changeOnDisk(page, 'theirs\n', false);
    await page.clock.runFor(700);
    assert.equal((await editor.calls('save_file')).length, 1);
    assert.deepEqual(await bar(page), CHANGED);
    assert.equal(await status(page), 'Error saving');
    assert.equal(await disk(page), 'theirs\n');
    // Typing, the timer, Cmd/Ctrl+s and quitting write nothing while the choice is open.
    await page.keyboard.type('!');
    await page.clock.runFor(2000);
    await page.keyboard.press('Control+s');
    await page.clock.runFor(1);
    assert.equal(await page.evaluate(() => window.__quilloraSaveAll()), false);
    assert.equal((await editor.calls('save_file')).length, 1);
    assert.equal(await disk(page), 'theirs\n');
    assert.equal(await text(page), 'base\nmine!');
    return editor;
  }

  await t.test('closing asks before the text is discarded', async () => {
    const { page, context } = await conflicted();
    await page.keyboard.press('Control+w');
    await page.clock.runFor(1);
    assert.deepEqual(await page.evaluate(() => [window.__fake.closed, window.__fake.asked]), [false, 1]);
    await context.close();
  });

  await t.test('Reload takes the disk text as one step that undo takes back', async () => {
    const { page, context, calls } = await conflicted();
    await page.click('#reload-btn');
    await page.clock.runFor(1);
    assert.equal(await text(page), 'theirs\n');
    assert.equal(await bar(page), null);
    assert.equal(await status(page), 'Reloaded from disk');
    await page.clock.runFor(2000);
    assert.equal((await calls('save_file')).length, 1, 'the text taken is not written back');
    // Undo brings the user's text back, and it is saved over the version now known.
    await page.focus('#editor-textarea');
    await page.keyboard.press('Control+z');
    assert.equal(await text(page), 'base\nmine!');
    await page.clock.runFor(700);
    assert.deepEqual((await calls('save_file')).at(-1).args, { path: MD, content: 'base\nmine!', expectedVersion: 'v2' });
    assert.equal(await disk(page), 'base\nmine!');
    assert.equal(await status(page), 'Saved');
    await context.close();
  });

  await t.test('Keep mine writes the editor text over the version on disk, and saving goes on', async () => {
    const { page, context, calls } = await conflicted();
    await page.click('#keep-mine-btn');
    await page.clock.runFor(1);
    assert.deepEqual((await calls('save_file')).at(-1).args, { path: MD, content: 'base\nmine!', expectedVersion: 'v2' });
    assert.equal(await disk(page), 'base\nmine!');
    assert.equal(await bar(page), null);
    assert.equal(await status(page), 'Saved');
    await typeText(page, '?');
    await page.clock.runFor(700);
    assert.equal((await calls('save_file')).at(-1).args.expectedVersion, 'v3');
    assert.equal((await calls('save_file')).length, 3);
    await context.close();
  });
});

test('a change on disk under unsaved text shows the bar and holds the save', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: 'base' }, clock: true });
  await typeText(page, 'typed ');
  await changeOnDisk(page, 'theirs');
  await page.clock.runFor(1);
  assert.deepEqual(await bar(page), CHANGED);
  await page.clock.runFor(2000);
  assert.equal((await calls('save_file')).length, 0);
  assert.equal(await text(page), 'typed base');
  assert.equal(await disk(page), 'theirs');
  await context.close();
});

test('a change on disk with nothing unsaved is taken in, caret and reading position kept, and undoable', async () => {
  const lines = Array.from({ length: 3000 }, (_, i) => `line ${i + 1}`);
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: lines.join('\n') }, clock: true });
  assert.deepEqual((await calls('start_file_watcher')).map((c) => c.args), [{ filePath: MD, windowLabel: 'editor-test' }]);
  await page.keyboard.press('Control+f');
  await page.fill('#find-input', 'line 2000');
  await page.press('#find-input', 'Enter');
  await page.press('#find-input', 'Escape');
  await page.clock.runFor(100);
  const [from, to] = await selection(page);
  const scrollTop = await page.evaluate(() => document.querySelector('.cm-scroller').scrollTop);
  assert.ok(scrollTop > 1000);

  // Another program changes a line above the caret and one below it.
  const theirs = lines.slice();
  theirs[9] = 'line ten, longer now';
  theirs[2499] = 'far below';
  await changeOnDisk(page, theirs.join('\n'));
  await page.clock.runFor(100);
  assert.equal(await text(page), theirs.join('\n'));
  const shift = theirs[9].length - lines[9].length;
  assert.deepEqual(await selection(page), [from + shift, to + shift]);
  assert.equal(await page.evaluate(() => document.querySelector('.cm-scroller').scrollTop), scrollTop);
  assert.equal(await status(page), 'Reloaded from disk');
  assert.equal(await bar(page), null);
  await page.clock.runFor(2000);
  assert.equal((await calls('save_file')).length, 0);

  // Undo is the user's edit: it brings the old text back and saves it over the new version.
  await page.focus('#editor-textarea');
  await page.keyboard.press('Control+z');
  assert.equal(await text(page), lines.join('\n'));
  await page.clock.runFor(700);
  assert.deepEqual((await calls('save_file')).map((c) => c.args.expectedVersion), ['v2']);
  assert.equal(await disk(page), lines.join('\n'));
  await context.close();
});

test("the editor's own saves are not taken for changes on disk, also while a save is under way", async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true, hold: { save_file: true } });
  await typeText(page, 'one');
  await page.clock.runFor(700);
  // The watch reports a change while the save has not answered: the look at the disk waits for it.
  await page.evaluate(() => window.__fake.emit('file-changed', null));
  await page.clock.runFor(1);
  assert.equal((await calls('file_version')).length, 0);
  await page.evaluate(() => { window.__fake.config.hold = {}; window.__fake.release('save_file'); });
  await page.clock.runFor(1);
  assert.equal((await calls('file_version')).length, 1);
  await page.evaluate(() => window.__fake.emit('file-changed', null));
  await page.clock.runFor(1);
  assert.equal((await calls('read_file_for_editing')).length, 1, 'only the first load');
  assert.equal(await bar(page), null);
  assert.equal(await status(page), 'Saved');
  await typeText(page, ' two');
  await page.clock.runFor(700);
  assert.deepEqual((await calls('save_file')).map((c) => c.args.expectedVersion), ['v1', 'v2']);
  await context.close();
});

test('a failed write shows the cause in the bar until a save succeeds', async () => {
  const { page, context } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true, failWrite: true });
  await typeText(page, 'x');
  await page.clock.runFor(700);
  assert.equal(await status(page), 'Error saving');
  assert.deepEqual(await bar(page), { text: 'Failed to write file: Permission denied (os error 13)', choices: false });
  await page.evaluate(() => { window.__fake.config.failWrite = false; });
  await typeText(page, 'y');
  await page.clock.runFor(700);
  assert.equal(await status(page), 'Saved');
  assert.equal(await bar(page), null);
  await context.close();
});

test('the quitting hook writes pending text now and says whether it is on disk', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true });
  assert.equal(await page.evaluate(() => window.__quilloraSaveAll()), true, 'nothing to write');
  await typeText(page, 'unsaved');
  assert.equal(await page.evaluate(() => window.__quilloraSaveAll()), true);
  assert.equal(await disk(page), 'unsaved');
  await page.clock.runFor(2000);
  assert.equal((await calls('save_file')).length, 1, 'the timer was cancelled');
  await page.evaluate(() => { window.__fake.config.failWrite = true; });
  await typeText(page, '!');
  assert.equal(await page.evaluate(() => window.__quilloraSaveAll()), false);
  await context.close();
});

test('JSON is laid out by layout_json when loaded, saved and taken from disk', async () => {
  const path = '/docs/data.json';
  const { page, context, calls } = await openEditor(browser, { path, files: { [path]: '{"b":1,"a":2}\n' }, clock: true });
  assert.equal(await text(page), '{\n  "b": 1,\n  "a": 2\n}\n');
  await page.evaluate((p) => window.__fake.changeOnDisk(p, '{"c":[]}'), path);
  await page.clock.runFor(1);
  assert.equal(await text(page), '{\n  "c": []\n}');
  await page.focus('#editor-textarea');
  await page.keyboard.press('Control+End');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.type(',"d":0');
  await page.clock.runFor(700);
  assert.equal((await calls('save_file')).at(-1).args.content, '{\n  "c": [],\n  "d": 0\n}');
  assert.equal((await calls('layout_json')).length, 3);
  assert.equal((await calls('format_json_pretty')).length, 0);
  await context.close();
});
