// The manual page quillora(1) lists every keyboard shortcut of the program's table, in its
// sections, and anything a key or action holds reaches the reader as written.
//   node --test tests/node/man-page.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { manPage } from '../../packaging/man-page.mjs';
import { shortcutTable } from '../../pages/shared/shortcut-table.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const template = fs.readFileSync(path.join(root, 'packaging/quillora.1.in'), 'utf8');

// The page as man shows it, as plain ASCII on lines long enough that nothing wraps, with what
// groff warns about (-ww) kept apart.
function render(page) {
  const out = execFileSync('groff', ['-man', '-Tascii', '-P-cbou', '-rLL=250n'], { input: page, encoding: 'utf8' });
  const warnings = execFileSync('sh', ['-c', 'groff -man -Tascii -ww -z 2>&1 >/dev/null'], { input: page, encoding: 'utf8' });
  return { lines: out.split('\n').map((l) => l.replace(/\s+/g, ' ').trim()), warnings };
}

// Each section's rows, as "KEYS ACTION" lines between its heading and the next heading.
function renderedSections(lines, sectionNames) {
  const start = lines.indexOf('KEYBOARD SHORTCUTS');
  const end = lines.indexOf('PREFERENCES');
  assert.ok(start >= 0 && end > start, 'the page has a KEYBOARD SHORTCUTS section before PREFERENCES');
  const body = lines.slice(start + 1, end);
  const sections = new Map();
  let current = null;
  for (const line of body) {
    if (sectionNames.includes(line)) sections.set((current = line), []);
    else if (current && line) sections.get(current).push(line);
  }
  return sections;
}

function expectShortcutsShown(table, rendered) {
  const names = [...new Set(table.map((r) => r.section))];
  const sections = renderedSections(rendered.lines, names);
  assert.deepEqual([...sections.keys()], names, 'every section, in the order of the table');
  for (const name of names) {
    const rows = table.filter((r) => r.section === name).map((r) => `${r.keys} ${r.action}`);
    assert.deepEqual(sections.get(name), rows, `the rows of "${name}", in order`);
  }
}

test('the page lists every shortcut of the table under its section, and groff has nothing to warn about', () => {
  const rendered = render(manPage(template, { version: '1.4.4', date: '2027-01-02', table: shortcutTable }));
  expectShortcutsShown(shortcutTable, rendered);
  assert.equal(rendered.warnings, '');
  assert.ok(rendered.lines.some((l) => l.startsWith('Quillora 1.4.4 2027-01-02')), 'version and date in the footer');
});

test('keys and actions that roff would read as requests or escapes are shown as written', () => {
  const table = [
    { section: 'Odd keys', keys: 'Ctrl+Alt+\\', action: 'A backslash key' },
    { section: 'Odd keys', keys: '.', action: '.br is not a request here' },
    { section: 'Odd keys', keys: "'", action: "'sp neither" },
    { section: 'Odd keys', keys: 'Ctrl+-', action: 'Minus -h and \\fB not bold' },
    { section: '.SH Not a heading', keys: 'F2', action: '\\n(.l and \\*(R are text' },
  ];
  const rendered = render(manPage(template, { version: '1.4.4', date: '2027-01-02', table }));
  expectShortcutsShown(table, rendered);
  assert.equal(rendered.warnings, '');
});

test('a template without its shortcuts line is refused', () => {
  assert.throws(() => manPage('.TH Q 1\n', { version: '1', date: 'd', table: shortcutTable }), /@SHORTCUTS@/);
});
