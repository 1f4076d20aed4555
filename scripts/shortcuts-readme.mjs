// The README's list of keyboard shortcuts, made from the shortcut table
// (pages/shared/shortcut-table.js): one table a section, between the README's markers.
// `node scripts/shortcuts-readme.mjs` rewrites that part of README.md; the page tests check that
// it is up to date.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { shortcutTable } from '../pages/shared/shortcut-table.js';

export const BEGIN = '<!-- shortcuts: begin -->';
export const END = '<!-- shortcuts: end -->';

const cell = (text) => String(text).replace(/\\/g, '\\\\').replace(/\|/g, '\\|');

export function readmeShortcuts(table = shortcutTable) {
  const sections = [];
  for (const row of table) if (!sections.includes(row.section)) sections.push(row.section);
  const parts = sections.map((section) => [
    `${section}:`,
    '',
    '| Keys | What they do |',
    '| --- | --- |',
    ...table.filter((row) => row.section === section).map((row) => `| ${cell(row.keys)} | ${cell(row.action)} |`),
  ].join('\n'));
  return `${BEGIN}\n${parts.join('\n\n')}\n${END}`;
}

// The README's text with its list replaced; null when the markers are missing.
export function withShortcuts(readme, table = shortcutTable) {
  const start = readme.indexOf(BEGIN);
  const end = readme.indexOf(END);
  if (start < 0 || end < start) return null;
  return readme.slice(0, start) + readmeShortcuts(table) + readme.slice(end + END.length);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const file = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'README.md');
  const updated = withShortcuts(fs.readFileSync(file, 'utf8'));
  if (updated === null) {
    console.error(`README.md has no ${BEGIN} ... ${END} markers`);
    process.exit(1);
  }
  fs.writeFileSync(file, updated);
}
