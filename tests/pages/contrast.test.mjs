// Every text the viewer draws reads well in every theme: WCAG AA contrast (4.5:1, 3:1 for large
// text) between each text's computed colour and the background it is drawn on, over a rich
// Markdown document with code, JSON, YAML, plain text, an error block and the overlays (find,
// outline, the theme menu, a notice), rendered by the real library. The worst pair of each theme
// is printed; every failing pair is listed when the test fails.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { startServer, startBrowser, openViewer, waitForCall } from './lib/viewer.mjs';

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

const render = (file, theme) => execFileSync(sablet, ['render', '--theme', theme, path.join(fixtures, file)], { maxBuffer: 1 << 26 }).toString();
const css = (theme) => execFileSync(sablet, ['css', theme]).toString();

// Runs in the page: every visible text of the view and its overlays, with its colour, the colour
// below it and the ratio it needs.
function measure() {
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
  const pairs = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue.trim();
    const el = node.parentElement;
    if (!text || !el || el.closest('svg, script, style, [aria-hidden="true"]')) continue;
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    if (style.visibility !== 'visible' || box.width === 0 || box.height === 0 || el.closest('[hidden]')) continue;
    if (el.closest(':disabled, .disabled')) continue;  // WCAG asks nothing of controls that are off
    const below = backgroundOf(el);
    const fg = parse(style.color);
    const colour = over({ ...fg, a: fg.a * opacityOf(el) }, below);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    pairs.push({
      text: text.slice(0, 30), where: el.className || el.tagName.toLowerCase(), fg: hex(colour), bg: hex(below),
      ratio: Math.round(ratio(colour, below) * 100) / 100, needs: large ? 3 : 4.5,
    });
  }
  return pairs;
}

const THEMES = [['light', 'light'], ['dark', 'dark'], ['drac', 'dark'], ['system', 'dark']];
const VIEWS = [['rich.md', 'markdown'], ['data.json', 'json'], ['config.yaml', 'yaml'], ['notes.txt', 'text']];

test('every text and syntax colour meets WCAG AA in all four themes, with the overlays open', async () => {
  const failures = [];
  for (const [theme, scheme] of THEMES) {
    const renderTheme = theme === 'system' ? (scheme === 'dark' ? 'dark' : 'light') : theme;
    const highlight = css(renderTheme);
    const documents = Object.fromEntries(VIEWS.map(([file]) => [file, render(file, renderTheme)]));
    documents['folder.md'] = 'ERROR Failed to read file: This is a folder, not a document';
    let worst = null;
    for (const file of Object.keys(documents)) {
      const viewer = await openViewer(browser, origin, {
        colorScheme: scheme,
        answers: {
          get_file_path_from_window_label: `/d/${file}`,
          get_preferences: () => ({ theme, window_width: 900, window_height: 800, font_size: null, word_wrap: null, show_line_numbers: null }),
          get_syntax_css: () => highlight,
          render_file_to_html: () => documents[file],
        },
      });
      try {
        const page = viewer.page;
        await waitForCall(viewer, 'start_file_watcher');
        await viewer.settle();
        // Colours are read once the buttons' transitions have ended.
        await page.waitForFunction(() => document.getAnimations().length === 0);
        const views = [await page.evaluate(measure)];
        if (file === 'rich.md') {
          // The overlays over the document: find with a query, the outline, the theme menu, a notice.
          await page.keyboard.press('Control+f');
          await page.keyboard.type('item');
          await page.keyboard.press('Enter');
          await page.keyboard.press('Control+Shift+O');
          await page.keyboard.press('Control+t');
          await page.evaluate(() => import('./viewer/notice.js').then((m) => m.showNotice('This link leads to a folder')));
          await viewer.settle();
          await page.waitForFunction(() => document.getAnimations().length === 0);
          views.push(await page.evaluate(measure));
        }
        for (const pair of views.flat()) {
          const found = { theme, file, ...pair };
          if (!worst || pair.ratio / pair.needs < worst.ratio / worst.needs) worst = found;
          if (pair.ratio < pair.needs) failures.push(found);
        }
      } finally {
        await viewer.close();
      }
    }
    console.log(`worst pair in ${theme}: ${worst.ratio}:1 (needs ${worst.needs}) "${worst.text}" ${worst.where} ${worst.fg} on ${worst.bg} in ${worst.file}`);
  }
  const seen = new Set();
  const listed = failures.filter((f) => {
    const key = `${f.theme} ${f.where} ${f.fg} ${f.bg}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  }).map((f) => `${f.theme} ${f.file} ${f.where} "${f.text}" ${f.fg} on ${f.bg}: ${f.ratio} < ${f.needs}`);
  assert.deepEqual(listed, []);
});
