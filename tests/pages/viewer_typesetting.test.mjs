// Viewer page, formulas and diagrams: GitHub's dollar rules end to end (the library's rendering
// typeset by the page), hostile TeX, Mermaid's errors and strict mode, theme changes, copy, find,
// long documents, in-place updates, and that a document with neither loads neither library.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, startBrowser, openViewer, waitForCall } from './lib/viewer.mjs';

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

const DOC = '/tmp/doc.md';

// The library's tool, for the cases that go through the real rendering.
const SABLET = process.env.SABLET || ['release', 'debug', 'asan'].map((f) => path.resolve(`build/${f}/sablet-core/sablet`)).find((f) => fs.existsSync(f));

function render(markdown) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-math-'));
  const file = path.join(dir, 'doc.md');
  fs.writeFileSync(file, markdown);
  try {
    return execFileSync(SABLET, ['render', '--viewer', file], { encoding: 'utf8' });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function withDocument(markup, fn, options = {}) {
  const requests = [];
  const viewer = await openViewer(browser, origin, {
    ...options,
    answers: { get_file_path_from_window_label: DOC, render_file_to_html: () => viewer.markup, ...(options.answers || {}) },
    init: () => {},
  });
  viewer.markup = markup;
  viewer.page.on('request', (request) => requests.push(new URL(request.url()).pathname));
  viewer.requests = requests;
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

// Every formula typeset and every diagram drawn or failed.
const typeset = (page, timeout = 60000) => page.waitForFunction(() => {
  const formulas = [...document.querySelectorAll('#markdown-content .math')];
  const diagrams = [...document.querySelectorAll('#markdown-content pre > code.language-mermaid')];
  return formulas.every((f) => f.querySelector('.katex, .katex-error')) && diagrams.every((d) => d.parentElement.dataset.drawnIn);
}, null, { timeout, polling: 50 });

const formulasOf = (page) => page.$$eval('#markdown-content .math', (els) => els.map((e) => [
  e.classList.contains('math-display') ? 'display' : 'inline', e.dataset.tex, Boolean(e.querySelector('.katex'))]));

test('dollars open and close as on GitHub, and every formula found is typeset', { skip: !SABLET && 'no sablet build' }, async () => {
  // [Markdown, formulas as [form, TeX]], and what must stay text.
  const cases = [
    ['$x^2$ and $y$', [['inline', 'x^2'], ['inline', 'y']]],
    ['price $5 and $10 each', [], '$5 and $10'],
    ['costs $20,000 or $30,000', [], '$20,000 or $30,000'],
    ['\\$x$ stays', [], '$x$ stays'],
    ['$ x$ and $x $', [], '$ x$ and $x $'],
    ['code `$x$` is code', [], '$x$'],
    ['$a `b$` c', [], '$a b$ c'],
    ['$`\\{a\\} + b`$ keeps its backslashes', [['inline', '\\{a\\} + b']]],
    ['$a_1 *b* c_1$ keeps Markdown out', [['inline', 'a_1 *b* c_1']]],
    ['across $a +\nb$ lines', [['inline', 'a +\nb']]],
    ['text $$e=mc^2$$ inside a paragraph', [['display', 'e=mc^2']]],
    ['$$\n\\frac{1}{2}\n$$', [['display', '\n\\frac{1}{2}\n']]],
    ['```math\n\\sum_i x_i\n```', [['display', '\\sum_i x_i']]],
  ];
  const markdown = cases.map(([md], i) => `<!-- case ${i} -->\n\n${md}\n\n---\n`).join('\n');
  await withDocument(render(markdown), async (viewer, page) => {
    await typeset(page);
    const shown = await formulasOf(page);
    const expected = cases.flatMap(([, formulas]) => formulas.map(([form, tex]) => [form, tex, true]));
    assert.deepEqual(shown, expected);
    const text = await page.textContent('#markdown-content');
    for (const [, , kept] of cases) if (kept) assert.ok(text.includes(kept), kept);
  });
});

test('hostile TeX is bounded: runaway macros and huge sizes show as errors or stay small', async () => {
  const hostile = [
    '\\def\\a{\\a\\a}\\a',
    '\\rule{1000000em}{1em}',
    '\\kern1000000em x',
    `${'\\sqrt{'.repeat(3000)}x${'}'.repeat(3000)}`,
    'x'.repeat(30000),
    '\\frac{1}{',
  ];
  const markup = hostile.map((tex) => `<p><span class="math math-inline">${tex.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</span></p>`).join('');
  await withDocument(markup, async (viewer, page) => {
    await typeset(page, 30000);
    const shown = await page.$$eval('#markdown-content .math', (els) => els.map((e) => ({
      error: e.querySelector('.katex-error')?.title ?? null,
      width: e.getBoundingClientRect().width,
    })));
    assert.match(shown[0].error, /Too many expansions/);
    for (const i of [1, 2]) assert.ok(shown[i].width < 1000, `formula ${i} is ${shown[i].width}px wide`);
    assert.notEqual(shown[3].error, null);
    assert.match(shown[4].error, /too long/);
    assert.match(shown[5].error, /ParseError/);
    // The error shows the source itself.
    assert.equal(await page.$$eval('#markdown-content .katex-error', (els) => els.at(-1).textContent), '\\frac{1}{');
    const page_width = await page.evaluate(() => document.querySelector('.content-wrapper').scrollWidth);
    assert.ok(page_width < 1100, `the page is ${page_width}px wide`);
  });
});

const mermaidBlock = (code) => `<pre><code class="language-mermaid">${code.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')}</code></pre>`;

test('a diagram Mermaid cannot parse stays its code block with the parser\'s message under it', async () => {
  const markup = `${mermaidBlock('graph TD\n  A --> B')}${mermaidBlock('graph TD\n  A -->> ]]')}`;
  await withDocument(markup, async (viewer, page) => {
    await typeset(page);
    const blocks = await page.$$eval('#markdown-content pre', (els) => els.map((pre) => ({
      svg: Boolean(pre.querySelector('svg')),
      codeVisible: getComputedStyle(pre.querySelector('code')).display !== 'none',
      error: pre.querySelector('.diagram-error')?.textContent ?? null,
    })));
    assert.equal(blocks[0].svg, true);
    assert.equal(blocks[0].codeVisible, false);
    assert.equal(blocks[1].svg, false);
    assert.equal(blocks[1].codeVisible, true);
    assert.match(blocks[1].error, /Parse error|Expecting/i);
    // Mermaid's own error drawing is left nowhere in the page.
    assert.equal(await page.$$eval('body > [id^="dquillora"], body > svg', (els) => els.length), 0);
  });
});

test('a diagram\'s click lines and HTML labels do nothing and show no HTML', async () => {
  const code = [
    'graph TD',
    '  A["<b>bold</b><img src=x onerror=window.__pwned=1>"] --> B["<a href=\'https://example.com\'>link</a>"]',
    '  click A call window.__clicked()',
    '  click B "https://example.com"',
  ].join('\n');
  await withDocument(mermaidBlock(code), async (viewer, page) => {
    await typeset(page);
    const svg = await page.$('#markdown-content svg');
    assert.ok(svg);
    const inside = await page.$eval('#markdown-content svg', (s) => ({
      html: s.querySelectorAll('foreignObject, b, img, a, script').length,
      onAttributes: [...s.querySelectorAll('*')].some((e) => [...e.attributes].some((a) => a.name.startsWith('on'))),
    }));
    assert.deepEqual(inside, { html: 0, onAttributes: false });
    for (const node of await page.$$('#markdown-content svg .node')) await node.click({ force: true });
    assert.deepEqual(await page.evaluate(() => [window.__pwned, window.__clicked]), [undefined, undefined]);
    assert.deepEqual(await viewer.commands('opener:open_url'), []);
  });
});

test('diagrams are drawn again in the colours of a new theme', async () => {
  await withDocument(mermaidBlock('graph TD\n  A --> B'), async (viewer, page) => {
    await typeset(page);
    const colours = () => page.$eval('#markdown-content svg', (s) => getComputedStyle(s.querySelector('.node rect, .node polygon')).fill);
    const light = await colours();
    await viewer.emit('theme-changed', 'drac');
    await page.waitForFunction((before) => {
      const shape = document.querySelector('#markdown-content svg .node rect, #markdown-content svg .node polygon');
      return shape && getComputedStyle(shape).fill !== before;
    }, light, { timeout: 10000 });
    // Drac's code background, #21222c.
    assert.equal(await colours(), 'rgb(33, 34, 44)');
  });
});

test('copying typeset formulas gives their TeX; find sees formula sources and diagram labels once', async () => {
  const markup = '<p id="p">Euler: <span class="math math-inline">e^{i\\pi}+1=0</span> and</p>' +
    '<div class="math math-display">\\int_0^1 x\\,dx</div>' + mermaidBlock('graph TD\n  Alpha --> Omega');
  await withDocument(markup, async (viewer, page) => {
    await typeset(page);
    const copied = await page.evaluate(() => {
      const range = document.createRange();
      range.setStart(document.getElementById('p').firstChild, 0);
      // Ends inside the display formula's glyphs: the whole formula is taken.
      range.setEnd(document.querySelector('div.math .katex-html').firstChild, 0);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      const data = new DataTransfer();
      document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
      return data.getData('text/plain');
    });
    assert.equal(copied.replace(/\s+/g, ' ').trim(), 'Euler: $e^{i\\pi}+1=0$ and $$\\int_0^1 x\\,dx$$');

    await page.click('#find-btn');
    for (const [query, found] of [['\\pi', '1/1'], ['Omega', '1/1'], ['graph', '']]) {
      await page.fill('#find-input', query);
      await page.press('#find-input', 'Enter');
      assert.equal((await page.textContent('#find-count')).trim(), found, query);
    }
  });
});

test('a document without formulas or diagrams loads neither library', async () => {
  await withDocument('<h1>Plain</h1><p>costs $5</p><pre><code class="language-js">x</code></pre>', async (viewer, page) => {
    await viewer.settle();
    assert.deepEqual(viewer.requests.filter((p) => p === '/math.js' || p === '/diagrams.js'), []);
  });
  await withDocument('<p><span class="math math-inline">x</span></p>', async (viewer, page) => {
    await typeset(page);
    assert.deepEqual(viewer.requests.filter((p) => p === '/math.js' || p === '/diagrams.js'), ['/math.js']);
  });
});

test('in a long document, formulas and diagrams are typeset as their chunks come near the view', async () => {
  const filler = Array.from({ length: 3000 }, (_, i) => `<p>filler paragraph ${i} ${'words '.repeat(20)}</p>`).join('');
  const markup = `<p id="top"><span class="math math-inline">a^2</span></p>${filler}<p id="end"><span class="math math-inline">b^2</span></p>${mermaidBlock('graph TD\n  Far --> Away')}`;
  await withDocument(markup, async (viewer, page) => {
    await page.waitForFunction(() => document.querySelector('#top .katex'));
    await viewer.settle();
    assert.equal(await page.$eval('#end .math', (e) => Boolean(e.querySelector('.katex'))), false);
    assert.equal(await page.$$eval('#markdown-content svg', (els) => els.length), 0);
    await page.evaluate(() => { const s = document.querySelector('.content-wrapper'); s.scrollTop = s.scrollHeight; });
    await page.waitForFunction(() => document.querySelector('#end .katex') && document.querySelector('#markdown-content pre svg'), null, { timeout: 20000 });
    // Laid out, the chunk's height is its real one: the end of the document is where the reader went.
    const gap = await page.evaluate(() => {
      const s = document.querySelector('.content-wrapper');
      s.scrollTop = s.scrollHeight;
      return s.scrollHeight - s.scrollTop - s.clientHeight;
    });
    assert.ok(gap <= 1, `the view is ${gap}px short of the end`);
  });
});

test('a new rendering with a formula and a diagram above the view keeps the reader\'s place', async () => {
  const filler = (n) => Array.from({ length: n }, (_, i) => `<p>filler paragraph ${i}</p>`).join('');
  const version = (word) => `<div class="math math-display">\\frac{a}{b}</div>${mermaidBlock('graph TD\n  A --> B\n  B --> C')}` +
    `${filler(60)}<p id="mark">${word}</p>${filler(60)}`;
  await withDocument(version('one'), async (viewer, page) => {
    await typeset(page);
    const top = () => page.$eval('#mark', (e) => Math.round(e.getBoundingClientRect().top));
    await page.evaluate(() => document.getElementById('mark').scrollIntoView());
    const before = await top();
    viewer.markup = version('two');
    await viewer.emit('file-changed', { path: DOC });
    await page.waitForFunction(() => document.getElementById('mark')?.textContent === 'two');
    assert.equal(await top(), before);
    await typeset(page);
    assert.equal(await top(), before);
  }, { answers: { get_follow_changes: true } });
});

test('printing typesets the formulas and draws the diagrams the reader has not come near', async () => {
  const filler = Array.from({ length: 3000 }, (_, i) => `<p>filler paragraph ${i} ${'words '.repeat(20)}</p>`).join('');
  const markup = `<h1>Top</h1>${filler}<p id="end"><span class="math math-inline">b^2</span></p>${mermaidBlock('graph TD\n  Far --> Away')}`;
  await withDocument(markup, async (viewer, page) => {
    await viewer.settle();
    await page.evaluate(() => {
      const print = window.print;
      window.print = () => {
        window.__atPrint = {
          typeset: Boolean(document.querySelector('#end .katex')),
          drawn: Boolean(document.querySelector('#markdown-content pre.diagram svg')),
        };
        print();
      };
    });
    assert.equal(await page.$eval('#end .math', (e) => Boolean(e.querySelector('.katex'))), false);
    await page.keyboard.press('Control+p');
    await page.waitForFunction(() => window.__printed === 1, null, { timeout: 20000 });
    assert.deepEqual(await page.evaluate(() => window.__atPrint), { typeset: true, drawn: true });
  });
});

test('diagrams past the size bounds are refused with Mermaid\'s message, and headings read their TeX', async () => {
  const edges = Array.from({ length: 600 }, (_, i) => `  n${i} --> n${i + 1}`).join('\n');
  const markup = `<h2 id="h">The <span class="math math-inline">x^2</span> case</h2>` +
    `${mermaidBlock(`graph TD\n  A["${'x '.repeat(30000)}"] --> B`)}${mermaidBlock(`graph TD\n${edges}`)}`;
  await withDocument(markup, async (viewer, page) => {
    await typeset(page, 30000);
    const errors = await page.$$eval('#markdown-content pre', (els) => els.map((e) => e.querySelector('.diagram-error')?.textContent ?? e.className));
    assert.equal(errors.length, 2, String(errors));
    assert.match(errors[0], /size/i);
    assert.match(errors[1], /edges/i);
    await page.click('#outline-btn');
    assert.equal((await page.textContent('#outline-rows')).trim(), 'The x^2 case');
  });
});

test('a diagram put in again or drawn anew above the view leaves the reader\'s lines where they were', async () => {
  const filler = (n, tag) => Array.from({ length: n }, (_, i) => `<p>${tag} paragraph ${i}</p>`).join('');
  // The diagram a little above the view, near enough to be drawn.
  const version = (diagram, word) => `<p>intro ${word}</p>${mermaidBlock(diagram)}<p>after ${word}</p>${filler(12, 'a')}<p id="mark">mark</p>${filler(80, 'b')}`;
  const first = 'graph TD\n  A --> B\n  B --> C';
  await withDocument(version(first, 'one'), async (viewer, page) => {
    await typeset(page);
    const top = () => page.$eval('#mark', (e) => Math.round(e.getBoundingClientRect().top));
    await page.evaluate(() => document.getElementById('mark').scrollIntoView());
    const before = await top();
    // Text changed on both sides of the diagram: its block is parsed and put in again, unchanged.
    viewer.markup = version(first, 'two');
    await viewer.emit('file-changed', { path: DOC });
    await page.waitForFunction(() => document.querySelector('#markdown-content p').textContent === 'intro two');
    assert.equal(await page.$$eval('#markdown-content pre.diagram svg', (els) => els.length), 1);
    assert.equal(await top(), before);
    // The diagram itself changed: drawn anew, taller, above the view.
    viewer.markup = version('graph TD\n  A --> B\n  B --> C\n  C --> D\n  D --> E', 'three');
    await viewer.emit('file-changed', { path: DOC });
    await page.waitForFunction(() => document.querySelector('#markdown-content pre.diagram svg')?.textContent.includes('E'), null, { timeout: 10000 });
    assert.equal(await top(), before);
  }, { answers: { get_follow_changes: true } });
});
