// How many documents of a corpus use GitHub's front matter, alerts, emoji shortcodes, bare URLs,
// task lists and long unbroken words, and what the library's default rendering and the viewer's
// rendering (`sablet render --viewer`) make of them. Prints one row per construct.
// Usage: node bench/corpus/github-constructs.mjs [DIR...]
//   (default: the Markdown under /usr/share/doc, npm's docs and ../shared/corpus/github)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const sablet = process.env.SABLET || path.join(root, 'build/release/sablet-core/sablet');
const dirs = process.argv.slice(2);
if (dirs.length === 0) dirs.push('/usr/share/doc', '/usr/lib/node_modules/npm/docs', path.resolve(root, '../../shared/corpus/github'));
const { gemoji } = await import(pathToFileURL(path.join(root, 'node_modules/gemoji/index.js')).href);
const names = new Set(gemoji.flatMap((g) => g.names));

// Every Markdown file under `dir`, through symbolic links, each real file once.
const seen = new Set();
function* markdownFiles(dir) {
  if (!fs.existsSync(dir)) return;
  for (const name of fs.readdirSync(dir)) {
    const file = path.join(dir, name);
    let real;
    try {
      real = fs.realpathSync(file);
    } catch {
      continue;  // a dangling link
    }
    if (seen.has(real)) continue;
    seen.add(real);
    const stat = fs.statSync(real);
    if (stat.isDirectory()) yield* markdownFiles(file);
    else if (stat.isFile() && /\.(md|markdown)(\.gz)?$/i.test(name)) yield file;
  }
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'constructs-'));
const render = (file, viewer) => execFileSync(sablet, ['render', ...(viewer ? ['--viewer'] : []), file], { maxBuffer: 1 << 30 }).toString();
const count = (text, re) => (text.match(re) || []).length;
// The text a reader sees outside code: tags and code blocks and spans gone.
const proseText = (html) => html.replace(/<pre[\s\S]*?<\/pre>/g, ' ').replace(/<code>[\s\S]*?<\/code>/g, ' ').replace(/<[^>]*>/g, ' ');
const shortcodes = (html) => (proseText(html).match(/:[a-z0-9_+-]+:/g) || []).filter((m) => names.has(m.slice(1, -1))).length;
const FRONT_MATTER = /^(\uFEFF)?---[ \t]*\r?\n[\s\S]*?\r?\n(---|\.\.\.)[ \t]*(\r?\n|$)/;
const ALERT_QUOTE = /<blockquote>\n<p>\[!(note|tip|important|warning|caution)\]\n/gi;
const LONG_WORD = /[^\s]{50,}/;

const rows = {
  'front matter': { docs: 0, before: 'YAML as a rule and a heading', b: 0, after: 'a table / YAML code / still a heading', a: [0, 0, 0] },
  alerts: { docs: 0, before: 'plain quotes', b: 0, after: 'alerts', a: 0 },
  'emoji shortcodes': { docs: 0, before: 'literal shortcodes', b: 0, after: 'literal shortcodes left', a: 0 },
  'bare URLs': { docs: 0, before: 'links', b: 0, after: 'links', a: 0 },
  'task lists': { docs: 0, before: 'items drawn with bullets', b: 0, after: 'items with the task class (no bullet)', a: 0 },
  'long words (50+ characters outside code blocks)': { docs: 0, before: 'words run off the page', b: '', after: 'words wrap (stylesheet)', a: '' },
};
let documents = 0;
for (const dir of dirs) {
  for (const file of markdownFiles(dir)) {
    let source = fs.readFileSync(file);
    let input = file;
    if (file.endsWith('.gz')) {
      source = zlib.gunzipSync(source);
      input = path.join(tmp, 'doc.md');
      fs.writeFileSync(input, source);
    }
    const text = source.toString();
    const before = render(input, false);
    const after = render(input, true);
    documents += 1;
    if (FRONT_MATTER.test(text)) {
      const r = rows['front matter'];
      r.docs += 1;
      if (before.startsWith('<hr />\n<h')) r.b += 1;
      if (after.startsWith('<table class="front-matter">')) r.a[0] += 1;
      else if (/^<(div class="highlight"><pre|pre)><code class="language-yaml">/.test(after)) r.a[1] += 1;
      else if (after.startsWith('<hr />\n<h')) r.a[2] += 1;
    }
    const quotes = count(before, ALERT_QUOTE);
    const alerts = count(after, /<div class="markdown-alert markdown-alert-/g);
    if (quotes || alerts) Object.assign(rows.alerts, { docs: rows.alerts.docs + 1, b: rows.alerts.b + quotes, a: rows.alerts.a + alerts });
    const codesBefore = shortcodes(before);
    if (codesBefore) {
      const r = rows['emoji shortcodes'];
      Object.assign(r, { docs: r.docs + 1, b: r.b + codesBefore, a: r.a + shortcodes(after) });
    }
    const linksBefore = count(before, /<a href=/g);
    const linksAfter = count(after, /<a href=/g);
    if (linksAfter > linksBefore) {
      const r = rows['bare URLs'];
      Object.assign(r, { docs: r.docs + 1, b: r.b + linksBefore, a: r.a + linksAfter });
    }
    const tasks = count(before, /<li><input type="checkbox"/g);
    if (tasks) {
      const r = rows['task lists'];
      Object.assign(r, { docs: r.docs + 1, b: r.b + tasks, a: r.a + count(after, /<li class="task-list-item">/g) });
    }
    if (LONG_WORD.test(proseText(after))) rows['long words (50+ characters outside code blocks)'].docs += 1;
  }
}
fs.rmSync(tmp, { recursive: true, force: true });
console.log(`${documents} documents`);
console.log('| Construct | Documents | Default rendering | Viewer rendering |');
console.log('|---|---|---|---|');
for (const [name, r] of Object.entries(rows)) {
  const after = Array.isArray(r.a) ? r.a.join(' / ') : r.a;
  console.log(`| ${name} | ${r.docs} | ${r.b} ${r.before} | ${after} ${r.after} |`);
}
