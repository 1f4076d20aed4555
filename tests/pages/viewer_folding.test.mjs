// Viewer page: folding a JSON document's objects and arrays from the markers and the keys, on a
// whole view (which looks as before until something folds) and on a windowed one, with the
// summaries, the line numbers and find following the folds.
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

const escape = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// The stand-in program: the document's laid-out lines, their nodes as the program reads them.
function documentOf(value) {
  const lines = JSON.stringify(value, null, 2).split('\n');
  const nodes = [];
  const open = [];
  lines.forEach((line, n) => {
    const body = line.trim();
    if (/^[}\]]/.test(body)) open.pop().last = n;
    else if (open.length) open[open.length - 1].children++;
    if (/[{[]$/.test(body)) {
      const node = { first: n, last: n, kind: body.endsWith('[') ? 'a' : 'o', children: 0 };
      nodes.push(node);
      open.push(node);
    }
  });
  return { lines, folds: nodes.map((x) => `${x.first} ${x.last} ${x.kind} ${x.children}\n`).join('') };
}

function answers(doc, { windowed = false, numbers = null, path = '/d/data.json' } = {}) {
  const markup = (from, to) => doc.lines.slice(from, to).map((l) => `<span class="l">${escape(l)}</span>`).join('\n');
  return {
    get_file_path_from_window_label: path,
    get_preferences: () => ({ ...DEFAULT_PREFS, theme: 'light', show_line_numbers: numbers }),
    render_file_to_html: () => (windowed
      ? `<div class="highlight" data-line-count="${doc.lines.length}"><pre><code class="language-json"></code></pre></div>`
      : `<div class="highlight"><pre><code class="language-json">${markup(0, doc.lines.length)}\n</code></pre></div>`),
    get_view_lines: ({ start, count }) => markup(start, Math.min(doc.lines.length, start + count)),
    get_view_text: () => doc.lines.join('\n'),
    get_data_folds: () => doc.folds,
    get_data_path: () => '.',
  };
}

async function withViewer(doc, options, fn) {
  const viewer = await openViewer(browser, origin, { answers: answers(doc, options) });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await waitForCall(viewer, 'get_data_folds');
    await viewer.settle();
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

// The rows in the page: each line's text, with the summary a folded line ends with.
const rows = (page) => page.evaluate(() => {
  const code = document.querySelector('#markdown-content pre > code');
  const out = [];
  for (const line of code.querySelectorAll('.l')) {
    const summary = line.nextElementSibling?.classList.contains('fold-summary')
      ? ` ${getComputedStyle(line.nextElementSibling, '::after').content.replace(/^"|"$/g, '')}` : '';
    out.push(line.textContent + summary);
  }
  return out;
});

const markers = (page) => page.evaluate(() => [...document.querySelectorAll('.fold-marker')].map((b) => ({
  expanded: b.getAttribute('aria-expanded'), name: b.getAttribute('aria-label'), top: Math.round(b.getBoundingClientRect().top),
})));

// Clicks the marker of the node on 1-based line `line`, once it is there.
async function clickMarker(page, line) {
  await page.waitForFunction((n) => [...document.querySelectorAll('.fold-marker')].some((b) => b.getAttribute('aria-label').includes(`on line ${n},`)), line);
  await page.evaluate((n) => [...document.querySelectorAll('.fold-marker')].find((b) => b.getAttribute('aria-label').includes(`on line ${n},`)).click(), line);
}

// Puts the caret at the start of the row showing `text`.
const caretOn = (page, text) => page.evaluate((t) => {
  const line = [...document.querySelectorAll('#markdown-content .l')].find((l) => l.textContent === t);
  const selection = window.getSelection();
  selection.removeAllRanges();
  const range = document.createRange();
  range.setStart(line.firstChild, 0);
  selection.addRange(range);
}, text);

const small = documentOf({ name: 'pkg', scripts: { build: 'b', test: 't' }, list: [1, 2, 3], tail: true });

test('a whole view looks as before until something folds; then markers, keys and summaries fold it', async () => {
  await withViewer(small, {}, async (viewer, page) => {
    const before = await page.evaluate(() => document.querySelector('#markdown-content pre').outerHTML);
    assert.equal(before.includes('fold-summary'), false);
    const shown = await markers(page);
    assert.deepEqual(shown.map((m) => m.expanded), ['true', 'true', 'true']);
    assert.equal(shown[1].name, 'Fold the object on line 3, 2 keys');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.fold-marker')).opacity), '0', 'hidden until the pointer comes');
    // A marker folds its node.
    await clickMarker(page, 3);
    await viewer.settle();
    assert.deepEqual(await rows(page), ['{', '  "name": "pkg",', '  "scripts": { \u2026} 2 keys', '  "list": [', '    1,', '    2,', '    3', '  ],', '  "tail": true', '}']);
    assert.equal((await markers(page))[1].expanded, 'false');
    // The keys fold and unfold the node at the caret.
    await caretOn(page, '    2,');
    await page.keyboard.press('Control+[');
    await viewer.settle();
    assert.deepEqual((await rows(page)).slice(2, 5), ['  "scripts": { \u2026} 2 keys', '  "list": [ \u2026] 3 items', '  "tail": true']);
    await caretOn(page, '  "scripts": {');
    await page.keyboard.press('Control+]');
    await viewer.settle();
    assert.equal((await rows(page)).length, small.lines.length - 4, 'the list stays folded');
    // Fold all leaves the top line; unfold all the whole text.
    await page.keyboard.press('Control+Shift+K');
    await viewer.settle();
    assert.deepEqual(await rows(page), ['{ \u2026} 4 keys']);
    await page.keyboard.press('Control+Shift+J');
    await viewer.settle();
    assert.deepEqual(await rows(page), small.lines);
    assert.deepEqual(viewer.consoleLines.filter((l) => l.type === 'pageerror' || (l.type === 'error' && !l.text.startsWith('Failed to load resource'))), []);
  });
});

const big = documentOf({ items: Array.from({ length: 20000 }, (_, i) => ({ id: i, tags: ['a', `t${i}`] })) });

test('a windowed view folds without its whole text, keeps its height to the rows and numbers the lines shown', async () => {
  await withViewer(big, { windowed: true, numbers: true }, async (viewer, page) => {
    const geometry = () => page.evaluate(() => {
      const pre = document.querySelector('#markdown-content pre');
      const h = parseFloat(getComputedStyle(pre).lineHeight);
      const code = pre.querySelector('code');
      return { rows: Math.round(code.getBoundingClientRect().height / h), numbers: document.querySelector('.line-gutter').dataset.numbers.split('\n').slice(7, 11) };
    });
    assert.equal((await geometry()).rows, big.lines.length);
    // Fold the second item (lines 10 to 16).
    await clickMarker(page, 10);
    await viewer.settle();
    const folded = await geometry();
    assert.equal(folded.rows, big.lines.length - 6);
    assert.deepEqual(folded.numbers, ['8', '9', '10', '17']);
    assert.deepEqual((await rows(page)).slice(8, 11), ['    },', '    { \u2026} 2 keys', '    {']);
    await page.keyboard.press('Control+Shift+K');
    await viewer.settle();
    assert.equal((await geometry()).rows, 1);
    await page.keyboard.press('Control+Shift+J');
    await viewer.settle();
    assert.equal((await geometry()).rows, big.lines.length);
    assert.equal((await viewer.commands('get_view_text')).length, 0, 'the whole text was never fetched');
  });
});

test('find unfolds what it steps into', async () => {
  await withViewer(big, { windowed: true }, async (viewer, page) => {
    await page.keyboard.press('Control+Shift+K');
    await viewer.settle();
    await page.keyboard.press('Control+f');
    await page.fill('#find-input', '"t12345"');
    await page.press('#find-input', 'Enter');
    await page.waitForFunction(() => String(window.getSelection()).includes('t12345'), null, { timeout: 5000 });
    await viewer.settle();
    const shown = await rows(page);
    assert.ok(shown.includes('        "t12345"'), 'the match\'s line is shown');
    assert.ok(shown.includes('      "id": 12345,'));
    assert.ok(shown.some((r) => r.endsWith('{ \u2026} 2 keys')), 'the other items stay folded');
  });
});

test('scroll exchange goes by line over folds: a folded range counts as its first line', async () => {
  await withViewer(big, { windowed: true }, async (viewer, page) => {
    const topLine = () => page.evaluate(() => import('./main.js').then((m) => m.getTopLineForPreview().line));
    // Items 0 to 99 fold: lines 3 to 702 take 100 rows.
    await page.evaluate(() => import('./main.js'));
    for (let item = 0; item < 100; item++) {
      await page.evaluate((n) => {
        const line = [...document.querySelectorAll('.fold-marker')].find((b) => b.getAttribute('aria-label') === `Fold the object on line ${n}, 2 keys`);
        line?.click();
      }, 3 + item * 7);
      if (item % 20 === 19) await viewer.settle();
    }
    await viewer.settle();
    const folded = await page.evaluate(() => document.querySelectorAll('.fold-summary').length);
    assert.ok(folded >= 20, `items folded (${folded} in the page)`);
    // A message from the editor for line 710 puts it at the top; the anchor reads it back.
    await viewer.emit('scroll-sync', { source: 'markdown-file-other', file_path: '/d/data.json', kind: 'json', line: 710, percent: null });
    await viewer.settle();
    await page.waitForFunction(() => document.querySelector('#markdown-content code').textContent.includes('"id": 101,'));
    assert.equal(await topLine(), 710);
  });
});

test('a YAML block folds with its whole summary after its key', async () => {
  const yaml = { lines: ['server:  # the server', '  ports:', '  - 80', '  - 443', 'name: x'], folds: '0 3 o 1\n1 3 a 2\n' };
  await withViewer(yaml, { path: '/d/deploy.yaml' }, async (viewer, page) => {
    const shown = await markers(page);
    assert.deepEqual(shown.map((m) => m.name), ['Fold the mapping on line 1, 1 key', 'Fold the sequence on line 2, 2 items']);
    await caretOn(page, '  - 443');
    await page.keyboard.press('Control+[');
    await viewer.settle();
    assert.deepEqual(await rows(page), ['server:  # the server', '  ports: [\u2026] 2 items', 'name: x']);
  });
});

test('folds to a level from the keys, and the folds stay put over a refresh of the same nodes', async () => {
  await withViewer(small, {}, async (viewer, page) => {
    await page.keyboard.press('Control+1');
    await viewer.settle();
    const level = ['{', '  "name": "pkg",', '  "scripts": { \u2026} 2 keys', '  "list": [ \u2026] 3 items', '  "tail": true', '}'];
    assert.deepEqual(await rows(page), level);
    await page.keyboard.press('Control+r');
    await waitForCall(viewer, 'get_data_folds', 2);
    await viewer.settle();
    await page.waitForFunction(() => document.querySelectorAll('#markdown-content .fold-summary').length === 2);
    assert.deepEqual(await rows(page), level);
    // Another document's nodes start unfolded.
    viewer.table.get_data_folds = () => '0 2 o 1\n';
    viewer.table.render_file_to_html = () => '<div class="highlight"><pre><code class="language-json"><span class="l">{</span>\n<span class="l">  "a": 1</span>\n<span class="l">}</span>\n</code></pre></div>';
    await page.keyboard.press('Control+r');
    await waitForCall(viewer, 'get_data_folds', 3);
    await viewer.settle();
    assert.deepEqual(await rows(page), ['{', '  "a": 1', '}']);
  });
});
