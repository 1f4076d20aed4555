// The editor page keeps the program's copy of its text: the whole text once it is taken from disk,
// then each transaction's changes, then the version each save wrote. The tests replay what the
// page sent as the program applies it and compare the result with the surface's text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, text } from './editor-harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const MD = '/docs/notes.md';
const JSON_PATH = '/docs/data.json';
const HELD = ['hold_text', 'hold_changes', 'hold_saved'];

async function typeText(page, typed) {
  await page.focus('#editor-textarea');
  await page.keyboard.type(typed);
}

// The program's copy after the page's hold_* calls, checked as the program checks them.
function replay(calls) {
  let held = null;
  for (const { command, args } of calls) {
    if (command === 'hold_text') {
      held = { text: args.content, version: args.version, changes: 0, unsaved: false };
    } else if (command === 'hold_changes') {
      assert.ok(held, 'changes come after the whole text');
      assert.equal(args.sequence, held.changes + 1, 'no change list is missing');
      assert.equal(args.length, held.text.length, 'the changes are for the text held');
      let end = Infinity;
      for (const [from, to, inserted] of [...args.changes].reverse()) {
        assert.ok(from <= to && to <= end, 'ascending and not overlapping');
        held.text = held.text.slice(0, from) + inserted + held.text.slice(to);
        end = from;
      }
      held.changes = args.sequence;
      held.unsaved = true;
    } else if (command === 'hold_saved') {
      held.version = args.version;
      held.unsaved = held.changes !== args.through;
    }
  }
  return held;
}

const heldCalls = async (calls) => (await calls()).filter((c) => HELD.includes(c.command));

test('typing, replacing, undo and redo each send only their changes, and the copy follows the text', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: 'héllo\n' }, clock: true });
  assert.deepEqual(await heldCalls(calls), [{ command: 'hold_text', args: { content: 'héllo\n', version: 'v1' } }]);

  await typeText(page, 'a😀b');
  const typed = (await heldCalls(calls)).slice(1);
  assert.equal(typed.length, 3, 'one change list a keystroke');
  for (const c of typed) {
    assert.equal(c.command, 'hold_changes');
    assert.ok(c.args.changes.every(([, , inserted]) => inserted.length <= 2), 'never the whole text');
  }
  assert.equal(replay(await calls()).text, await text(page));

  await page.keyboard.press('Control+a');
  await typeText(page, 'new');
  await page.keyboard.press('Control+z');
  assert.equal(replay(await calls()).text, await text(page), 'after undo');
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+Shift+z');
  assert.equal(replay(await calls()).text, await text(page), 'after redo');
  assert.equal(replay(await calls()).unsaved, true);

  await page.clock.runFor(700);
  const saved = (await calls('save_file')).at(-1);
  assert.equal(saved.args.content, await text(page));
  const held = replay(await calls());
  assert.deepEqual([held.version, held.unsaved], ['v2', false]);
  assert.equal(held.text, saved.args.content);
  await context.close();
});

test('an edit made while a save is under way stays unsaved in the copy, based on the new version', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: '' }, clock: true, hold: { save_file: true } });
  await typeText(page, 'one');
  await page.clock.runFor(700);
  await typeText(page, ' two');
  await page.evaluate(() => window.__fake.release('save_file'));
  await page.clock.runFor(1);
  const held = replay(await calls());
  assert.deepEqual([held.text, held.version, held.unsaved], ['one two', 'v2', true]);
  await context.close();
});

test('JSON: the laid-out text on load and the layout on save are what the copy holds', async () => {
  const { page, context, calls } = await openEditor(browser, { path: JSON_PATH, files: { [JSON_PATH]: '{"a":1}' }, clock: true });
  assert.equal((await heldCalls(calls))[0].args.content, '{\n  "a": 1\n}', 'the text shown, not the bytes read');
  await page.focus('#editor-textarea');
  await page.keyboard.press('Control+a');
  await typeText(page, '{"b":[1,2]}');
  await page.clock.runFor(700);
  assert.equal(await text(page), '{\n  "b": [\n    1,\n    2\n  ]\n}');
  const held = replay(await calls());
  assert.deepEqual([held.text, held.version, held.unsaved], [await text(page), 'v2', false]);
  await context.close();
});

test('a change on disk taken in sends its changes, then the whole text at the new version', async () => {
  const { page, context, calls } = await openEditor(browser, { path: MD, files: { [MD]: 'one\ntwo\nthree' }, clock: true });
  await page.evaluate(() => window.__fake.changeOnDisk('/docs/notes.md', 'one\n2\nthree'));
  await page.clock.runFor(100);
  assert.equal(await text(page), 'one\n2\nthree');
  const sent = (await heldCalls(calls)).map((c) => c.command);
  assert.deepEqual(sent, ['hold_text', 'hold_changes', 'hold_text']);
  const held = replay(await calls());
  assert.deepEqual([held.text, held.version, held.unsaved], ['one\n2\nthree', 'v2', false]);
  await context.close();
});

test('a document that could not be loaded sends nothing to hold', async () => {
  const { page, context, calls } = await openEditor(browser, { path: '/missing.md', files: {}, clock: true });
  await typeText(page, 'x');
  await page.clock.runFor(1000);
  assert.deepEqual(await heldCalls(calls), []);
  await context.close();
});
