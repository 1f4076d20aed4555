// The manual page quillora(1): the written page (quillora.1.in) with its version, its date and
// the KEYBOARD SHORTCUTS section filled in from the program's one table of shortcuts, so that the
// page lists exactly the keys the program has. Everything taken from the table is escaped for
// roff here, and nowhere else.
//
//   node packaging/man-page.mjs TEMPLATE VERSION OUTPUT
//
// The date is the last change of the template or the table (SOURCE_DATE_EPOCH when set), so that
// the same sources always make the same page.
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { shortcutTable } from '../pages/shared/shortcut-table.js';

const tablePath = fileURLToPath(new URL('../pages/shared/shortcut-table.js', import.meta.url));

// Text as roff prints it: backslashes and hyphens escaped, and a line that would start with a
// control character ('.' or ''') guarded, so that no key or action can become a request.
export function roffText(text) {
  const escaped = String(text).replace(/\\/g, '\\e').replace(/-/g, '\\-');
  return /^[.']/.test(escaped) ? `\\&${escaped}` : escaped;
}

// One subsection a table section, in the table's order, each key tagged with its action.
export function shortcutSections(table) {
  const sections = new Map();
  for (const { section, keys, action } of table) {
    if (!sections.has(section)) sections.set(section, []);
    sections.get(section).push({ keys, action });
  }
  const lines = [];
  for (const [section, rows] of sections) {
    lines.push(`.SS ${roffText(section)}`);
    for (const { keys, action } of rows) lines.push('.TP 18', `.B ${roffText(keys)}`, roffText(action));
  }
  return lines.join('\n');
}

export function manPage(template, { version, date, table }) {
  const filled = { '@VERSION@': version, '@DATE@': date };
  let page = template;
  for (const [mark, value] of Object.entries(filled)) page = page.split(mark).join(value);
  const marker = /^@SHORTCUTS@$/m;
  if (!marker.test(page)) throw new Error('the template has no @SHORTCUTS@ line');
  return page.replace(marker, () => shortcutSections(table));
}

function pageDate(paths) {
  const epoch = process.env.SOURCE_DATE_EPOCH;
  const ms = epoch ? Number(epoch) * 1000 : Math.max(...paths.map((p) => statSync(p).mtimeMs));
  return new Date(ms).toISOString().slice(0, 10);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [template, version, output] = process.argv.slice(2);
  if (!template || !version || !output) {
    console.error('usage: node packaging/man-page.mjs TEMPLATE VERSION OUTPUT');
    process.exit(2);
  }
  const date = pageDate([template, tablePath]);
  writeFileSync(output, manPage(readFileSync(template, 'utf8'), { version, date, table: shortcutTable }));
}
