// The library's allowlist for raw HTML against DOMPurify's, configured with the same allowlist, on
// generated HTML: hostile and ordinary elements, attributes and URLs, nested, misnested and left
// open. DOMPurify runs in Chromium on the input as written; the library's output is what
// `sablet render --viewer` gives. The library never keeps an element or an attribute (with its
// value) that DOMPurify drops.
//
//   node --test tests/node/raw_html_dompurify.test.mjs
// The tool is $SABLET, else the newest one built (see sablet-tools.js).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const { findSabletTool } = require('./sablet-tools.js');
const purifySource = fs.readFileSync(require.resolve('dompurify/dist/purify.js'), 'utf8');

// GitHub's allowlist, as the library keeps it.
const ALLOWED_TAGS = ['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'div', 'span', 'br', 'hr', 'b', 'strong', 'i', 'em', 's',
  'del', 'ins', 'mark', 'small', 'sup', 'sub', 'kbd', 'q', 'abbr', 'time', 'ruby', 'rt', 'rp', 'a', 'img', 'picture',
  'source', 'pre', 'code', 'blockquote', 'ul', 'ol', 'li', 'dl', 'dt', 'dd', 'table', 'thead', 'tbody', 'tfoot', 'tr',
  'th', 'td', 'caption', 'details', 'summary', 'figure', 'figcaption', 'samp', 'var', 'tt', 'strike', 'u', 'wbr',
  'cite', 'dfn'];
const PLAIN_ATTRIBUTES = ['align', 'width', 'height', 'alt', 'title', 'dir', 'lang', 'colspan', 'rowspan', 'valign',
  'open', 'start', 'media'];
const PURIFY_CONFIG = {
  ALLOWED_TAGS,
  ALLOWED_ATTR: [...PLAIN_ATTRIBUTES, 'id', 'name', 'href', 'src', 'srcset'],
  ADD_URI_SAFE_ATTR: PLAIN_ATTRIBUTES,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  // http, https, mailto or relative.
  ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  // GitHub's prefix, which also keeps an id from clobbering the page's names.
  SANITIZE_NAMED_PROPS: true,
  SANITIZE_DOM: false,
  KEEP_CONTENT: true,
};

// A small seeded generator, so that a failure names an input that comes back.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  return { next, pick };
}

const TAGS = [...ALLOWED_TAGS, 'font', 'center', 'form', 'button', 'input', 'select', 'option', 'textarea', 'svg',
  'math', 'mtext', 'mglyph', 'foreignObject', 'style', 'script', 'iframe', 'object', 'embed', 'template', 'noscript',
  'xmp', 'title', 'base', 'meta', 'link', 'video', 'audio', 'marquee', 'label', 'section', 'article', 'nav', 'main',
  'header', 'footer', 'aside', 'fieldset', 'legend', 'unknown-tag', 'x'];
const URLS = ['https://example.com/a.png', 'http://example.org/', 'mailto:a@example.com', 'docs/page.md', '#usage',
  './img/logo.png', 'javascript:alert(1)', 'JAVASCRIPT:alert(1)', 'java&#x09;script:alert(1)', '&#106;avascript:x',
  ' javascript:x', 'vbscript:x', 'data:text/html,x', 'data:image/png;base64,AA', 'file:///etc/passwd', '//evil.example/x',
  'ftp://example.com/', 'tel:123', '?q=1', '../up.md'];
const ATTRIBUTES = [
  ['href', URLS], ['src', URLS], ['srcset', URLS.map((u) => `${u} 2x`)], ['align', ['center', 'right', 'x:y']],
  ['width', ['100', '50%']], ['height', ['20']], ['alt', ['Logo', 'a "quoted" alt']], ['title', ['Hello world', 'a:b']],
  ['dir', ['rtl', 'auto']], ['lang', ['ar']], ['colspan', ['2']], ['rowspan', ['3']], ['valign', ['top']],
  ['open', ['']], ['start', ['4']], ['media', ['(prefers-color-scheme: dark)']], ['id', ['usage', 'top', 'x1']],
  ['name', ['anchor', 'usage']], ['class', ['markdown-alert', 'footnotes']], ['style', ['color:red']],
  ['onclick', ['alert(1)']], ['onerror', ['alert(1)']], ['data-target', ['x.md']], ['target', ['_blank']],
  ['formaction', ['javascript:x']], ['srcdoc', ['<b>x</b>']], ['background', ['javascript:x']], ['type', ['checkbox']],
  ['checked', ['']], ['aria-label', ['label']], ['xlink:href', ['javascript:x']],
];
const WORDS = ['alpha', 'beta', 'gamma', 'delta', 'words', 'text', '&amp;', '&nbsp;', 'é', 'مرحبا'];

function element(g, depth) {
  const tag = g.pick(TAGS);
  const attributes = [];
  const count = Math.floor(g.next() * 4);
  for (let i = 0; i < count; i++) {
    const [name, values] = g.pick(ATTRIBUTES);
    const value = g.pick(values);
    attributes.push(g.next() < 0.85 ? ` ${name}="${value.replace(/"/g, '&quot;')}"` : ` ${name}=${value.replace(/[\s"'<>=`]/g, '')}`);
  }
  let inner = '';
  const children = depth > 3 ? 0 : Math.floor(g.next() * 4);
  for (let i = 0; i < children; i++) inner += g.next() < 0.5 ? `${g.pick(WORDS)} ` : element(g, depth + 1);
  const r = g.next();
  // Closed, left open or misnested. The parser predates the standard's rule that a stray </br> or
  // </p> ends SVG and MathML content, so those two never stand stray here.
  const close = r < 0.8 ? `</${tag}>` : r < 0.9 ? '' : `</${g.pick(TAGS.filter((t) => t !== 'br' && t !== 'p'))}>`;
  return `<${tag}${attributes.join('')}>${inner}${close}`;
}

// One HTML block: it starts with a tag that opens a block and holds no blank line.
function generatedDocument(seed) {
  const g = generator(seed);
  let html = '<div>';
  const parts = 2 + Math.floor(g.next() * 5);
  for (let i = 0; i < parts; i++) html += element(g, 0);
  return `${html}</div>\n`;
}

const CASES = 400;

let browser;
let page;
let dir;
before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage();
  // Nothing inserted may load: both renderings are read as inert templates.
  await page.route('**/*', (route) => route.abort());
  await page.setContent('<!doctype html><title>differential</title>');
  await page.addScriptTag({ content: purifySource });
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-purify-'));
});
after(async () => {
  await browser?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('the library never keeps an element or attribute that DOMPurify drops', { timeout: 300000 }, async () => {
  const tool = findSabletTool('sablet', 'SABLET');
  const inputs = [];
  const ours = [];
  for (let seed = 1; seed <= CASES; seed++) {
    const markdown = generatedDocument(seed);
    const file = path.join(dir, `case-${seed}.md`);
    fs.writeFileSync(file, markdown);
    inputs.push(markdown);
    ours.push(execFileSync(tool, ['render', '--viewer', file], { encoding: 'utf8' }));
  }
  const findings = await page.evaluate(({ inputs, ours, config }) => {
    // Every element and every attribute with its value, as the page would build them. The
    // library's own additions are taken back to what was written: dir="auto" on a paragraph,
    // heading or item, and a kept local target (href="#" or an empty src beside data-target).
    const parts = (html, library) => {
      const template = document.createElement('template');
      template.innerHTML = html;
      const elements = [];
      const attributes = new Set();
      for (const el of template.content.querySelectorAll('*')) {
        const tag = el.localName;
        elements.push(tag);
        const target = el.getAttribute('data-target');
        for (const { name, value } of el.attributes) {
          if (library && name === 'dir' && value === 'auto') continue;
          if (library && name === 'data-target') continue;
          if (library && target !== null && ((name === 'href' && value === '#') || (name === 'src' && value === ''))) {
            attributes.add(`${tag} ${name}=${target}`);
            continue;
          }
          attributes.add(`${tag} ${name}=${value}`);
        }
        if (library && target !== null && tag === 'source') attributes.add(`${tag} srcset=${target}`);
      }
      return { elements, attributes };
    };
    const count = (list) => list.reduce((m, x) => m.set(x, (m.get(x) || 0) + 1), new Map());
    const found = [];
    inputs.forEach((input, i) => {
      const mine = parts(ours[i], true);
      const theirs = parts(window.DOMPurify.sanitize(input, config), false);
      const theirCounts = count(theirs.elements);
      for (const [tag, n] of count(mine.elements)) {
        if (n > (theirCounts.get(tag) || 0)) found.push(`case ${i + 1}: ${n} <${tag}>, DOMPurify keeps ${theirCounts.get(tag) || 0}`);
      }
      for (const attribute of mine.attributes) {
        // A source whose remote candidates were kept is compared by its candidates' URLs.
        if (!theirs.attributes.has(attribute)) found.push(`case ${i + 1}: ${attribute}`);
      }
    });
    return found;
  }, { inputs, ours, config: PURIFY_CONFIG });
  assert.deepEqual(findings.slice(0, 20), [], `${findings.length} findings; the first inputs:\n${
    [...new Set(findings.map((f) => Number(f.match(/case (\d+)/)[1])))].slice(0, 3).map((n) => inputs[n - 1]).join('\n')}`);
});

test('the generated inputs reach both sides of the allowlist', async () => {
  // A control: the comparison is only worth something when the inputs keep and lose much.
  const all = Array.from({ length: CASES }, (_, i) => generatedDocument(i + 1)).join('');
  for (const needle of [' href="https:', 'onerror=', '<svg', '<script', 'javascript:', '<details', '<picture', ' id="']) {
    assert.ok(all.includes(needle), needle);
  }
});
