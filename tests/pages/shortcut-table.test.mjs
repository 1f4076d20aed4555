// The shortcut table against what takes the keys: the viewer's and the editor's rows, the menu's
// accelerators, the editing surface's own key bindings and the README's list. Plain node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { shortcutTable } from '../../pages/shared/shortcut-table.js';
import { rowMatches, shortcutHandler } from '../../pages/shared/shortcuts.js';
import { viewerShortcuts } from '../../pages/viewer/viewer-shortcuts.js';
import { editorShortcuts } from '../../pages/editor/editor-shortcuts.js';
import { withShortcuts } from '../../scripts/shortcuts-readme.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const keysOf = (...sections) => shortcutTable.filter((r) => sections.includes(r.section)).map((r) => r.keys);

// Every action a page hands in, recorded by name; conditions hold.
function recorder() {
  const ran = [];
  const actions = new Proxy({}, {
    get: (_, name) => {
      if (['notPdf', 'isMarkdown'].includes(name)) return () => true;
      if (name === 'editAction') return (action) => ran.push(`edit:${action}`);
      return () => ran.push(name);
    },
  });
  return { ran, actions };
}

// The keydown a user makes for "Ctrl+Shift+O".
function eventFor(keys) {
  const parts = keys.split('+');
  const name = parts.pop();
  const shift = parts.includes('Shift');
  const key = name.length === 1 ? (shift ? name.toUpperCase() : name.toLowerCase()) : name;
  let prevented = false;
  return {
    key, shiftKey: shift, ctrlKey: parts.includes('Ctrl'), metaKey: false, altKey: parts.includes('Alt'),
    preventDefault() { prevented = true; },
    get defaultPrevented() { return prevented; },
  };
}

const pages = [
  { name: 'viewer', rows: (a) => viewerShortcuts(a), sections: ['All windows', 'Editing', 'Viewer'], own: 'Viewer' },
  { name: 'editor', rows: (a) => editorShortcuts(a), sections: ['All windows', 'Editing', 'Editor'], own: 'Editor' },
];

test('the table has one row per section and keys, each spelt in the table\'s form', () => {
  const seen = new Set();
  for (const row of shortcutTable) {
    assert.deepEqual(Object.keys(row), ['section', 'keys', 'action']);
    assert.ok(row.action.length > 0);
    assert.match(row.keys, /^(Ctrl\+)?(Alt\+)?(Shift\+)?([A-Z0-9=\-\[\]\\/]|F\d{1,2}|Left|Right|Up|Down|Home|End|PageUp|PageDown|Enter|Space|Escape|Backspace|Delete)$/, row.keys);
    const id = `${row.section}|${row.keys}`;
    assert.ok(!seen.has(id), `${id} twice`);
    seen.add(id);
  }
});

test('each page takes the keys the table gives it, and each key runs the row it names', () => {
  for (const page of pages) {
    const { ran, actions } = recorder();
    const rows = page.rows(actions).filter((r) => !r.unlisted);
    // A key of every window that the page does not take goes to the menu.
    const listed = keysOf(...page.sections);
    for (const row of rows) assert.ok(listed.includes(row.keys), `${page.name}: ${row.keys} is in the table`);
    for (const own of keysOf(page.own, 'Editing')) assert.ok(rows.some((r) => r.keys === own), `${page.name}: ${own} has a row`);
    assert.equal(new Set(rows.map((r) => r.keys)).size, rows.length, `${page.name}: one row a key`);
    const handle = shortcutHandler(page.rows(actions));
    for (const row of rows) {
      ran.length = 0;
      const event = eventFor(row.keys);
      handle(event);
      assert.equal(ran.length, 1, `${page.name}: ${row.keys} runs one action`);
      assert.ok(event.defaultPrevented, `${page.name}: ${row.keys} is taken`);
      assert.equal(rows.find((r) => rowMatches(r, event)), row, `${page.name}: ${row.keys} reaches its own row first`);
    }
  }
});

test('keys match as the rows spell them: lower-case letters only, unless Shift or any case', () => {
  const cases = [
    { row: { keys: 'Ctrl+S' }, key: 's', ctrl: true, match: true },
    { row: { keys: 'Ctrl+S' }, key: 'S', ctrl: true, shift: true, match: false },
    { row: { keys: 'Ctrl+S' }, key: 's', ctrl: false, match: false },
    { row: { keys: 'Ctrl+F', anyCase: true }, key: 'F', ctrl: true, shift: true, match: true },
    { row: { keys: 'Ctrl+Shift+O' }, key: 'O', ctrl: true, shift: true, match: true },
    { row: { keys: 'Ctrl+Shift+O' }, key: 'o', ctrl: true, shift: true, match: true },
    { row: { keys: 'Ctrl+Shift+O' }, key: 'O', ctrl: true, shift: false, match: false },
    { row: { keys: 'Ctrl+W' }, key: 'w', meta: true, match: true },
    { row: { keys: 'Ctrl+W' }, key: 'w', ctrl: true, alt: true, match: true },
    { row: { keys: 'F1' }, key: 'F1', match: true },
    { row: { keys: 'F1' }, key: 'F1', ctrl: true, match: false },
  ];
  for (const c of cases) {
    const event = { key: c.key, ctrlKey: Boolean(c.ctrl), metaKey: Boolean(c.meta), shiftKey: Boolean(c.shift), altKey: Boolean(c.alt) };
    assert.equal(rowMatches(c.row, event), c.match, JSON.stringify(c));
  }
});

test('every accelerator of the menu is in the table, and every key the table gives all windows is one', () => {
  const source = fs.readFileSync(path.join(root, 'app/core/windows/menu.cpp'), 'utf8');
  const accelerators = [...source.matchAll(/item\("[^"]+",\s*"[^"]*",\s*"([^"]+)"\)/g)].map((m) => m[1]);
  assert.ok(accelerators.length >= 10, 'the menu\'s items are found');
  const spelt = accelerators.map((a) => {
    const parts = a.split('+').map((p) => (p === 'CmdOrCtrl' ? 'Ctrl' : p));
    const key = parts.pop();
    const order = ['Ctrl', 'Alt', 'Shift'].filter((m) => parts.includes(m));
    return [...order, key].join('+');
  });
  const table = keysOf('All windows', 'Editing');
  for (const keys of spelt) assert.ok(table.includes(keys), `${keys} from the menu is in the table`);
  for (const keys of keysOf('All windows')) assert.ok(spelt.includes(keys), `${keys} is a menu accelerator`);
});

test('every binding of the editing surface with a modifier is in the table or given way to a page row', async () => {
  const { defaultKeymap, historyKeymap } = await import(path.join(root, 'node_modules/@codemirror/commands/dist/index.js'));
  const editorKeys = new Set(keysOf('All windows', 'Editing', 'Editor', 'Editor text'));
  const spell = (cm) => {
    const parts = cm.split('-');
    const key = parts.pop();
    const mods = new Set(parts.map((p) => (p === 'Mod' ? 'Ctrl' : p)));
    const name = { ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down' }[key] || (key.length === 1 ? key.toUpperCase() : key);
    return [...['Ctrl', 'Alt', 'Shift'].filter((m) => mods.has(m)), name].join('+');
  };
  for (const binding of [...historyKeymap, ...defaultKeymap]) {
    if (!binding.key || !/^(Mod|Ctrl|Alt|Shift-Alt|Shift-Mod)-/.test(binding.key)) continue;
    // Adding cursors needs several selections, which the surface does not allow: the keys do nothing.
    if (['Mod-Alt-ArrowUp', 'Mod-Alt-ArrowDown'].includes(binding.key)) continue;
    const keys = spell(binding.key);
    assert.ok(editorKeys.has(keys), `${binding.key} (${keys}) is in the table`);
  }
});

test('the README lists the table', () => {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const updated = withShortcuts(readme);
  assert.notEqual(updated, null, 'README.md has the markers');
  assert.equal(readme, updated, 'README.md is up to date: run node scripts/shortcuts-readme.mjs');
});
