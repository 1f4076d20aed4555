// Viewer page: line numbers beside JSON, YAML and text, kept in the `show_line_numbers`
// preference: the numbers stand beside their lines in whole and windowed views, follow a window as
// it moves, and never reach find, selections or copies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openViewer, waitForCall, DEFAULT_PREFS } from './lib/viewer.mjs';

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

const N = 5000;
const lineText = (i) => `"key${i}": ${i},`;

function answers({ path = '/d/data.json', shown = null, windowed = false, extra = {} } = {}) {
  let record = { ...DEFAULT_PREFS, theme: 'dark', show_line_numbers: shown };
  return {
    get_file_path_from_window_label: path,
    get_preferences: () => ({ ...record }),
    save_preferences: ({ preferences }) => { record = preferences; return null; },
    render_file_to_html: () => {
      if (path.endsWith('.md')) return '<h1>Title</h1><p>12 words</p>';
      if (path.endsWith('.txt')) return '<div class="markdown-body"><pre class="plain-text">one\ntwo 12\nthree\n</pre></div>';
      if (windowed) return `<div class="highlight" data-line-count="${N}"><pre><code class="language-json"></code></pre></div>`;
      return `<div class="highlight"><pre><code class="language-json">${Array.from({ length: 40 }, (_, i) => lineText(i)).join('\n')}\n</code></pre></div>`;
    },
    get_view_lines: ({ start, count }) => Array.from({ length: Math.max(0, Math.min(N, start + count) - start) }, (_, i) => lineText(start + i)).join('\n'),
    get_view_text: () => Array.from({ length: N }, (_, i) => lineText(i)).join('\n'),
    ...extra,
  };
}

async function withViewer(options, fn) {
  const viewer = await openViewer(browser, origin, { answers: answers(options) });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.settle();
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

// The numbers the gutter shows, and whether each stands level with its line.
const gutter = (page) => page.evaluate(() => {
  const g = document.querySelector('.line-gutter');
  if (!g) return null;
  const numbers = g.dataset.numbers.split('\n').map(Number);
  const pre = document.querySelector('#markdown-content pre');
  const lineHeight = parseFloat(getComputedStyle(pre).lineHeight);
  const range = document.createRange();
  const holder = pre.querySelector('code') || pre;
  // The first line present, found by its text, against the gutter's first number.
  const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
  let firstText = walker.nextNode();
  while (firstText && firstText.data.trim() === '') firstText = walker.nextNode();
  range.setStart(firstText, 0);
  range.setEnd(firstText, 1);
  const lineTop = range.getBoundingClientRect().top;
  return {
    numbers,
    first: numbers[0],
    level: Math.abs(g.getBoundingClientRect().top - lineTop) < lineHeight / 2,
    clear: g.getBoundingClientRect().right <= holder.getBoundingClientRect().left + 1,
    text: g.textContent,
    pressed: document.getElementById('numbers-btn').getAttribute('aria-pressed'),
  };
});

test('the numbers follow the preference and the toggle, which keeps the rest of the record', async () => {
  await withViewer({ shown: null }, async (viewer, page) => {
    assert.equal(await gutter(page), null);
    assert.equal(await page.evaluate(() => document.getElementById('numbers-btn').hidden), false);
    await page.keyboard.press('Control+Shift+L');
    await viewer.settle();
    const shown = await gutter(page);
    assert.deepEqual(shown.numbers, Array.from({ length: 40 }, (_, i) => i + 1));
    assert.equal(shown.level, true);
    assert.equal(shown.clear, true, 'the numbers do not cover the text');
    assert.equal(shown.pressed, 'true');
    const saved = (await viewer.commands('save_preferences')).at(-1).args.preferences;
    assert.deepEqual(saved, { ...DEFAULT_PREFS, theme: 'dark', show_line_numbers: true });
    await page.click('#numbers-btn');
    await viewer.settle();
    assert.equal(await gutter(page), null);
    assert.equal((await viewer.commands('save_preferences')).at(-1).args.preferences.show_line_numbers, false);
  });
  await withViewer({ shown: true, path: '/d/notes.txt' }, async (viewer, page) => {
    assert.deepEqual((await gutter(page)).numbers, [1, 2, 3]);
  });
});

test('find, selecting everything and copying never take in the numbers', async () => {
  await withViewer({ shown: true, path: '/d/notes.txt' }, async (viewer, page) => {
    const shown = await gutter(page);
    assert.equal(shown.text, '');
    const selected = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById('markdown-content'));
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      return String(selection);
    });
    assert.equal(selected.trimEnd(), 'one\ntwo 12\nthree');
    await page.keyboard.press('Control+f');
    await page.fill('#find-input', '2');
    await page.press('#find-input', 'Enter');
    await viewer.settle();
    await page.waitForFunction(() => document.getElementById('find-count').textContent !== '');
    const count = await page.evaluate(() => document.getElementById('find-count').textContent);
    assert.equal(count, '1/1');  // the "2" of "two 12" only, no number of the gutter
  });
});

test('a windowed view numbers the lines present, where they stand, as the window moves', async () => {
  await withViewer({ shown: true, windowed: true }, async (viewer, page) => {
    await page.waitForFunction(() => document.querySelector('.line-gutter')?.dataset.numbers.length > 0);
    let shown = await gutter(page);
    assert.equal(shown.first, 1);
    assert.equal(shown.level, true);
    await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 40000; });
    await page.waitForFunction(() => Number(document.querySelector('.line-gutter').dataset.numbers.split('\n')[0]) > 1000);
    await viewer.settle();
    shown = await gutter(page);
    assert.equal(shown.level, true);
    const firstText = await page.evaluate(() => document.querySelector('pre > code').textContent.trim().split('\n')[0]);
    assert.equal(firstText, lineText(shown.first - 1));
    // Wide enough for the document's longest number from the start.
    assert.equal(await page.evaluate(() => document.querySelector('.line-gutter').style.width), `${String(N).length + 1}ch`);
  });
});

test('Markdown has no line numbers and no Lines button', async () => {
  await withViewer({ shown: true, path: '/d/readme.md' }, async (viewer, page) => {
    assert.equal(await gutter(page), null);
    assert.equal(await page.evaluate(() => document.getElementById('numbers-btn').hidden), true);
    await viewer.clearCalls();
    await page.keyboard.press('Control+Shift+L');
    await viewer.settle();
    assert.equal((await viewer.commands('save_preferences')).length, 0);
  });
});
