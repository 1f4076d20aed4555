// The words a reader sees in GitHub's rendering (`sablet render --viewer`) are the words of the
// same document as cmark-gfm shows it with raw HTML let through (`--unsafe`, the same extensions but footnotes,
// bar what no reader sees there either: the content of script, style, template and the other
// elements the allowlist drops whole, and comments. Over every document of the shared corpus of
// READMEs and docs (../shared/corpus/github, skipped when absent) and a generated set of
// constructs. The default rendering, which removes raw HTML, is measured beside it. The viewer's
// other GitHub constructs change how some words are written, not which: an emoji shortcode is its
// character, a formula loses its dollars (and keeps the backslashes Markdown would take: words are
// compared without dollars and backslashes), an alert's marker is its title, and front matter is a
// table (compared with the reference of the document without it).
//
//   node --test tests/node/raw_html_words.test.mjs
// The tools are $SABLET (else the newest one built) and $CMARK_GFM (else build/release/bench/cmark-gfm,
// made by `scripts/build release cmark_gfm_program`).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { gemoji } from 'gemoji';

const require = createRequire(import.meta.url);
const { findSabletTool } = require('./sablet-tools.js');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
// The shared corpus sits beside the checkout (../shared), or one folder further up from a worktree.
const corpusDir = [process.env.QUILLORA_CORPUS, path.resolve(root, '..', 'shared', 'corpus', 'github'),
  path.resolve(root, '..', '..', 'shared', 'corpus', 'github')].find((dir) => dir && fs.existsSync(dir)) || '';
const cmarkGfm = process.env.CMARK_GFM || path.join(root, 'build', 'release', 'bench', 'cmark-gfm');

// What a reader never sees in a browser's rendering of the unsanitised HTML either, or what
// stands where the HTML, SVG and MathML namespaces meet: dropped with its content on both sides.
const UNSEEN = 'script, style, template, iframe, noembed, noframes, noscript, title, head, xmp, plaintext, audio, video, colgroup, svg, math';

function corpusFiles() {
  if (!corpusDir) return [];
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.(md|markdown)$/i.test(entry.name)) found.push(full);
    }
  };
  walk(corpusDir);
  return found.sort();
}

// Constructs READMEs use, each alone and in a document.
const CONSTRUCTS = [
  '<div align="center">\n  <img src="logo.png" width="100">\n  <h1>Project title</h1>\n  <p>A tagline with <a href="https://x.org">a link</a></p>\n</div>\n\n# First heading\n',
  'The limit is 2<sup>32</sup> bytes, H<sub>2</sub>O, press <kbd>Ctrl</kbd>+<kbd>C</kbd>, first<br>second\n',
  '<details>\n<summary>Click to open</summary>\n\nHidden **bold** words\n\n</details>\n',
  '<table>\n<tr><th>Key</th><th>Action</th></tr>\n<tr><td>Ctrl+A</td><td>Select all</td></tr>\n</table>\n',
  '<pre>\nline one\n  line two\n</pre>\n',
  '<p dir="rtl">مرحبا بالعالم كلمات</p>\n',
  '<a name="anchor"></a>\n## Section <a href="#anchor">jump</a>\n',
  '<picture><source media="(prefers-color-scheme: dark)" srcset="https://x.org/d.png"><img alt="Logo" src="https://x.org/l.png"></picture> after picture\n',
  '<dl><dt>Term</dt><dd>Definition words</dd></dl>\n',
  'Text <!-- a hidden comment --> more text <span style="color:red" class="x">spanned</span>\n',
  '<script>var hidden = "words";</script>\n\nvisible after script\n<style>p { color: red }</style>\n',
  '<center>centred words</center> <font color="red">font words</font> <form><button>Press</button><select><option>Choice</option></select></form>\n',
  '<div>\nunclosed div words\n\n- a list item\n- another item\n',
  'a <b>bold left open\n\nnext paragraph words\n',
  '<ul><li>one<li>two</ul>\n\n<p>para<div>block</p></div>\n',
  '<ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby> <abbr title="x">ABBR</abbr> <q>quoted</q> <mark>marked</mark>\n',
];

let browser;
let page;
let dir;
before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage();
  await page.setContent('<!doctype html><title>words</title>');
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-words-'));
});
after(async () => {
  await browser?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const run = (tool, args) => execFileSync(tool, args, { encoding: 'utf8', maxBuffer: 256 << 20 });

// For each document, the words the reference shows that the rendering lacks, and the ones it has
// in excess, as counts by word.
const EMOJI = Object.fromEntries(gemoji.flatMap((entry) => entry.names.map((name) => [name, entry.emoji])));

async function wordDifferences(documents) {
  return page.evaluate(({ documents, unseen, emoji }) => {
    // The reference program has no footnotes: their marks are taken out of both sides, and the
    // notes' text stays on both.
    const words = (html, rendering) => {
      const template = document.createElement('template');
      template.innerHTML = html;
      for (const el of template.content.querySelectorAll(unseen)) el.remove();
      if (rendering) {
        for (const el of template.content.querySelectorAll('.footnote-reference, .footnote-backref, .markdown-alert-title, table.front-matter')) {
          el.remove();
        }
      }
      if (!rendering) {
        const walker = document.createTreeWalker(template.content, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (node.parentElement?.closest('code, pre')) continue;
          node.data = node.data.replace(/\[\^[^\]\s]+\]:?/g, ' ')
            .replace(/\[!(?:note|tip|important|warning|caution)\]/gi, ' ')
            .replace(/:([a-z0-9_+-]+):/g, (all, name) => emoji[name] || all);
        }
      }
      const text = template.content.textContent;
      const counts = new Map();
      for (const written of text.split(/\s+/)) {
        // A formula keeps its TeX as written, where Markdown would have taken backslash escapes.
        const word = written.replace(/[$\\]/g, '');
        if (word) counts.set(word, (counts.get(word) || 0) + 1);
      }
      return counts;
    };
    const missing = (from, to) => {
      const out = {};
      for (const [word, n] of from) if (n > (to.get(word) || 0)) out[word] = n - (to.get(word) || 0);
      return out;
    };
    return documents.map(({ reference, rendering }) => {
      const want = words(reference, false);
      const got = words(rendering, true);
      return { lost: missing(want, got), extra: missing(got, want), total: [...want.values()].reduce((a, b) => a + b, 0) };
    });
  }, { documents, unseen: UNSEEN, emoji: EMOJI });
}

// A copy of the document with its front matter (first line `---` to the next `---` or `...`) as
// blank lines.
function withoutFrontMatter(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const end = lines.findIndex((line, i) => i > 0 && /^(---|\.\.\.)\s*$/.test(line));
  const copy = path.join(dir, `without-front-matter-${path.basename(file)}`);
  fs.writeFileSync(copy, lines.map((line, i) => (i <= end ? '' : line)).join('\n'));
  return copy;
}

function sources() {
  const files = corpusFiles();
  CONSTRUCTS.forEach((text, i) => {
    const file = path.join(dir, `construct-${i}.md`);
    fs.writeFileSync(file, text);
    files.push(file);
  });
  return files;
}

test('the viewer shows every word cmark-gfm shows with raw HTML let through', { timeout: 600000 }, async (t) => {
  assert.ok(fs.existsSync(cmarkGfm), `${cmarkGfm} not built (scripts/build release cmark_gfm_program)`);
  const tool = findSabletTool('sablet', 'SABLET');
  const files = sources();
  if (corpusFiles().length === 0) t.diagnostic(`no corpus at ${corpusDir}: the generated constructs only`);
  const rendered = files.map((f) => run(tool, ['render', '--viewer', f]));
  const reference = files.map((f, i) => run(cmarkGfm, ['--unsafe', '-e', 'table', '-e', 'strikethrough', '-e', 'tasklist',
    rendered[i].startsWith('<table class="front-matter">') ? withoutFrontMatter(f) : f]));
  const viewer = await wordDifferences(files.map((f, i) => ({ reference: reference[i], rendering: rendered[i] })));
  const plain = await wordDifferences(files.map((f, i) => ({ reference: reference[i], rendering: run(tool, ['render', f]) })));
  const losing = (results) => results.filter((r) => Object.keys(r.lost).length > 0).length;
  const half = (results) => results.filter((r) => Object.values(r.lost).reduce((a, b) => a + b, 0) * 2 >= r.total && r.total > 0).length;
  t.diagnostic(`${files.length} documents; losing words: default rendering ${losing(plain)} (half or more: ${half(plain)}), viewer's ${losing(viewer)}`);
  // A footnote's definition is Markdown the reference program does not read as such (its text
  // may be code, a quote, a list): those documents are measured but not compared.
  const definesFootnotes = files.map((f) => /^ {0,3}\[\^[^\]]+\]:/m.test(fs.readFileSync(f, 'utf8')));
  t.diagnostic(`${definesFootnotes.filter(Boolean).length} documents define footnotes and are not compared`);
  const faults = [];
  viewer.forEach((r, i) => {
    if (definesFootnotes[i]) return;
    const name = path.relative(corpusDir, files[i]).startsWith('..') ? path.basename(files[i]) : path.relative(corpusDir, files[i]);
    if (Object.keys(r.lost).length || Object.keys(r.extra).length) {
      faults.push(`${name}: lost ${JSON.stringify(r.lost).slice(0, 300)} extra ${JSON.stringify(r.extra).slice(0, 300)}`);
    }
  });
  assert.deepEqual(faults, []);
  // A control: the default rendering does lose the constructs' words.
  assert.ok(losing(plain) >= CONSTRUCTS.length / 2, `the default rendering loses words in only ${losing(plain)} documents`);
});
