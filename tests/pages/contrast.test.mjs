// Every text the viewer and the editor draw reads well in every theme: WCAG AA contrast (4.5:1,
// 3:1 for large text and for the marks that stand for a control) between each text's computed
// colour and the background it is drawn on. The viewer is measured over a rich Markdown document
// with code, JSON, YAML and plain text with line numbers, an error block, GitHub's parts (front
// matter, alerts, keys, details, a formula that does not read) and its overlays (find, outline,
// the theme menu, a notice, the shortcuts sheet, the JSON path line, the YAML parse bar, the
// heading's link mark), rendered by the real library; the editor over Markdown, JSON and YAML
// with its status, word count, change bar, find panel and shortcuts sheet. The worst pair of each
// theme is printed; every failing pair is listed when a test fails.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { createRequire } from 'node:module';
import path from 'node:path';
import { startServer, startBrowser, openViewer, waitForCall } from './lib/viewer.mjs';
import { openEditor } from './editor-harness.mjs';

const require = createRequire(import.meta.url);
const { findSabletTool } = require('../node/sablet-tools.js');
const sablet = findSabletTool('sablet', 'SABLET');
const fixtures = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../fixtures/viewer');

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

const render = (file, theme, ...flags) => execFileSync(sablet, ['render', ...flags, '--theme', theme, path.join(fixtures, file)], { maxBuffer: 1 << 26 }).toString();
const css = (theme) => execFileSync(sablet, ['css', theme]).toString();

// Runs in the page: every visible text of the view and its overlays (generated text such as line
// numbers included), with its colour, the colour below it and the ratio it needs; and each visible
// element of `marks` (an icon standing for a control), which needs 3:1. Only what lies in `root`
// counts: under a modal overlay's scrim the page is not read.
function measure({ marks = [], root = 'body' } = {}) {
  const top = document.querySelector(root);
  const parse = (c) => {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  };
  const over = (top, below) => ({
    r: top.r * top.a + below.r * (1 - top.a), g: top.g * top.a + below.g * (1 - top.a), b: top.b * top.a + below.b * (1 - top.a), a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const lin = (v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const ratio = (a, b) => { const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x); return (l1 + 0.05) / (l2 + 0.05); };
  const hex = ({ r, g, b }) => `#${[r, g, b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;
  // The colour below an element: its own background over its ancestors', down to the page's.
  const backgroundOf = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const bg = parse(getComputedStyle(e).backgroundColor);
      if (bg && bg.a > 0) {
        layers.push(bg);
        if (bg.a >= 1) break;
      }
    }
    let colour = parse(getComputedStyle(document.documentElement).backgroundColor) || { r: 255, g: 255, b: 255, a: 1 };
    if (colour.a < 1) colour = over(colour, { r: 255, g: 255, b: 255, a: 1 });
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const opacityOf = (el) => { let o = 1; for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity); return o; };
  const shown = (el) => {
    const box = el.getBoundingClientRect();
    return getComputedStyle(el).visibility === 'visible' && box.width > 0 && box.height > 0 && !el.closest('[hidden]');
  };
  const pairs = [];
  const add = (el, text, style, mark) => {
    const below = backgroundOf(el);
    const fg = parse(style.color);
    const colour = over({ ...fg, a: fg.a * opacityOf(el) }, below);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    pairs.push({
      text: text.slice(0, 30), where: String(el.className?.baseVal ?? el.className) || el.tagName.toLowerCase(), fg: hex(colour), bg: hex(below),
      ratio: Math.round(ratio(colour, below) * 100) / 100, needs: mark || large ? 3 : 4.5,
    });
  };
  const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue.trim();
    const el = node.parentElement;
    // Hidden from assistive technology is not hidden from the eye: line numbers are read too.
    if (!text || !el || el.closest('svg, script, style')) continue;
    if (!shown(el)) continue;
    if (el.closest(':disabled, .disabled')) continue;  // WCAG asks nothing of controls that are off
    add(el, text, getComputedStyle(el), false);
  }
  // Text written as generated content: a string or an attribute's value.
  for (const el of top.querySelectorAll('*')) {
    for (const pseudo of ['::before', '::after']) {
      const style = getComputedStyle(el, pseudo);
      const content = style.content;
      let text = '';
      if (/^attr\(/.test(content)) text = el.getAttribute(content.slice(5, -1).trim()) || '';
      else if (/^".*"$/.test(content)) text = content.slice(1, -1);
      if (text.trim() && shown(el)) add(el, text.trim(), style, false);
    }
  }
  // The hint of an empty field.
  for (const el of top.querySelectorAll('input[placeholder]')) {
    if (!el.value && el.placeholder.trim() && shown(el)) add(el, el.placeholder, getComputedStyle(el, '::placeholder'), false);
  }
  for (const selector of marks) {
    for (const el of top.querySelectorAll(selector)) if (shown(el)) add(el, selector, getComputedStyle(el), true);
  }
  return pairs;
}

// The worst pair (by its ratio to what it needs) and the failing ones, each named once.
function judge(pairs) {
  let worst = null;
  for (const pair of pairs) if (!worst || pair.ratio / pair.needs < worst.ratio / worst.needs) worst = pair;
  const seen = new Set();
  const failing = pairs.filter((f) => {
    const key = `${f.theme} ${f.where} ${f.fg} ${f.bg}`;
    if (f.ratio >= f.needs || seen.has(key)) return false;
    seen.add(key);
    return true;
  }).map((f) => `${f.theme} ${f.file} ${f.where} "${f.text}" ${f.fg} on ${f.bg}: ${f.ratio} < ${f.needs}`);
  return { worst, failing };
}
const describe = (w) => `${w.ratio}:1 (needs ${w.needs}) "${w.text}" ${w.where} ${w.fg} on ${w.bg} in ${w.file}`;

// Waits until the page's transitions have ended, so that colours are read at rest (the caret's
// blinking goes on).
const still = (page) => page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));

const THEMES = [['light', 'light'], ['dark', 'dark'], ['drac', 'dark'], ['system', 'dark']];
const VIEWS = [['rich.md', 'markdown'], ['parts.md', 'markdown'], ['data.json', 'json'], ['config.yaml', 'yaml'], ['notes.txt', 'text']];
// A YAML document that does not read: shown as written under the parse bar.
const BROKEN_YAML = 'name: [unclosed\nkey: value\n';

test('every text and syntax colour of the viewer meets WCAG AA in all four themes, with the overlays open', async () => {
  const failures = [];
  const broken = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-contrast-')), 'broken.yaml');
  fs.writeFileSync(broken, BROKEN_YAML);
  for (const [theme, scheme] of THEMES) {
    const renderTheme = theme === 'system' ? (scheme === 'dark' ? 'dark' : 'light') : theme;
    const highlight = css(renderTheme);
    const documents = Object.fromEntries(VIEWS.map(([file]) => [file, render(file, renderTheme, ...(file === 'parts.md' ? ['--viewer'] : []))]));
    documents['folder.md'] = 'ERROR Failed to read file: This is a folder, not a document';
    documents['broken.yaml'] = execFileSync(sablet, ['render', '--theme', renderTheme, broken]).toString();
    const pairs = [];
    for (const file of Object.keys(documents)) {
      const viewer = await openViewer(browser, origin, {
        colorScheme: scheme,
        answers: {
          get_file_path_from_window_label: `/d/${file}`,
          get_preferences: () => ({ theme, window_width: 900, window_height: 800, font_size: null, word_wrap: null, show_line_numbers: true }),
          get_syntax_css: () => highlight,
          render_file_to_html: () => documents[file],
          get_data_path: () => '$.window.width',
        },
      });
      try {
        const page = viewer.page;
        await waitForCall(viewer, 'start_file_watcher');
        await viewer.settle();
        await still(page);
        const views = [await page.evaluate(measure)];
        if (file === 'rich.md') {
          // The overlays over the document: find with a query, the outline, the theme menu, a notice.
          await page.keyboard.press('Control+f');
          await still(page);
          views.push(await page.evaluate(measure));  // the empty field's hint
          await page.keyboard.type('item');
          await page.keyboard.press('Enter');
          await page.keyboard.press('Control+Shift+O');
          await page.keyboard.press('Control+t');
          await page.evaluate(() => import('./viewer/notice.js').then((m) => m.showNotice('This link leads to a folder')));
          await viewer.settle();
          await still(page);
          views.push(await page.evaluate(measure));
          // The shortcuts sheet over the dimmed page.
          await page.keyboard.press('Escape');
          await viewer.emit('menu-shortcuts', null);
          await page.waitForSelector('.shortcut-sheet:not([hidden])');
          await still(page);
          views.push(await page.evaluate(measure, { root: '.shortcut-sheet' }));
        }
        if (file === 'parts.md') {
          // The details open, every formula typeset (one of them an error) and the pointer on a
          // heading, so that its link mark shows.
          await page.click('summary');
          await page.waitForFunction(() => document.querySelector('.katex') && document.querySelector('.katex-error'));
          await page.locator('h2').scrollIntoViewIfNeeded();
          const box = await page.locator('h2').boundingBox();
          await page.mouse.move(box.x + 10, box.y + box.height / 2);
          await page.waitForSelector('.heading-mark:not([hidden])');
          await still(page);
          views.push(await page.evaluate(measure, { marks: ['.heading-mark svg'] }));
          // The mark under the pointer takes its hover colours.
          const mark = await page.locator('.heading-mark').boundingBox();
          await page.mouse.move(mark.x + mark.width / 2, mark.y + mark.height / 2);
          await still(page);
          views.push(await page.evaluate(measure, { marks: ['.heading-mark svg'] }));
        }
        if (file === 'data.json') {
          // The path of the value under the pointer, over the foot of the window.
          const line = await page.locator('.highlight code').boundingBox();
          await page.mouse.move(line.x + 40, line.y + 30);
          await page.waitForSelector('.path-status:not([hidden])');
          await still(page);
          views.push(await page.evaluate(measure));
        }
        if (file === 'broken.yaml') assert.ok(await page.isVisible('#parse-problem'), 'the parse bar shows');
        for (const pair of views.flat()) pairs.push({ theme, file, ...pair });
      } finally {
        await viewer.close();
      }
    }
    const { worst, failing } = judge(pairs);
    console.log(`viewer's worst pair in ${theme}: ${describe(worst)}`);
    failures.push(...failing);
  }
  assert.deepEqual(failures, []);
});

const EDITOR_DOCUMENTS = {
  '/d/notes.md': [
    '# Notes', '', 'Some **bold**, *emphasis*, `code` and a [link](https://example.com).', '',
    '> A quoted line', '', '- an item', '1. a step', '', '```js', 'const n = 1;', '```', '',
    '<!-- a comment -->', '', '---', '', '## Second heading', '',
  ].join('\n'),
  '/d/data.json': '{\n  "name": "quillora",\n  "version": 1.5,\n  "ok": true,\n  "none": null,\n  "list": [1, "two"]\n}\n',
  // A new empty document: the surface shows its placeholder.
  '': '',
  '/d/config.yaml': '# Settings\nname: quillora\nversion: 1.4\nenabled: true\nnothing: null\nthemes:\n  - light\n  - "dark"\nanchor: &a value\nalias: *a\n---\nother: doc\n',
};

test('every text and syntax colour of the editor meets WCAG AA in all four themes, with its bar and panels open', async () => {
  const failures = [];
  for (const [theme, scheme] of THEMES) {
    const pairs = [];
    for (const [file, content] of Object.entries(EDITOR_DOCUMENTS)) {
      const { page, context } = await openEditor(browser, {
        ...(file ? { path: file, files: { [file]: content } } : {}),
        prefs: { theme, window_width: 900, window_height: 800, font_size: null, word_wrap: null, show_line_numbers: true },
      });
      try {
        await page.emulateMedia({ colorScheme: scheme });
        await still(page);
        const views = [await page.evaluate(measure)];
        if (file === '/d/notes.md') {
          // Unsaved text under a change on disk shows the bar; then the find panel with a query.
          await page.click('.cm-content');
          await page.keyboard.press('Control+End');
          await page.keyboard.type('typed');
          await page.evaluate((p) => window.__fake.changeOnDisk(p, 'theirs'), file);
          await page.waitForSelector('#editor-bar:not([hidden])');
          await page.keyboard.press('Control+f');
          await still(page);
          views.push(await page.evaluate(measure));  // the empty field's hint
          await page.keyboard.type('item');
          await page.keyboard.press('Enter');
          await still(page);
          views.push(await page.evaluate(measure));
          await page.keyboard.press('Escape');
          await page.evaluate(() => window.__fake.emit('menu-shortcuts', null));
          await page.waitForSelector('.shortcut-sheet:not([hidden])');
          await still(page);
          views.push(await page.evaluate(measure, { root: '.shortcut-sheet' }));
        }
        for (const pair of views.flat()) pairs.push({ theme, file: file || 'a new document', ...pair });
      } finally {
        await context.close();
      }
    }
    assert.ok(pairs.some((p) => p.where.includes('cm-placeholder')), 'the placeholder is measured');
    const { worst, failing } = judge(pairs);
    console.log(`editor's worst pair in ${theme}: ${describe(worst)}`);
    failures.push(...failing);
  }
  assert.deepEqual(failures, []);
});
