// Viewer page: a long line document shown as a window over its lines. The stand-in backend holds
// a model document and answers line ranges as the program does (elements open at a range's start
// reopened, those open at its end closed).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openViewer, waitForCall, sleep } from './lib/viewer.mjs';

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

// 3,000 lines inside one element that spans them all; every fifth line opens a string that runs
// over the next line, so ranges start inside it. The word "zanzibar" is only on line 2,950.
const N = 3000;
const SOURCE = '<span class="source json">';
function modelLine(i) {
  const word = i === 2950 ? 'zanzibar' : `key${i}`;
  if (i % 5 === 0) return `<span class="k">"${word}"</span>: <span class="s">"runs`;
  if (i % 5 === 1) return `over &amp; on"</span>,`;
  return `<span class="k">"${word}"</span>: <span class="n">${i}</span>,`;
}
const LINES = Array.from({ length: N }, (_, i) => modelLine(i));
const FULL_LINES = (SOURCE + LINES.join('\n') + '</span>').split('\n');
// The elements open at the start of each line, and after the last.
const OPEN = [[]];
for (const line of FULL_LINES) {
  const stack = [...OPEN.at(-1)];
  for (const [tag, closing] of line.matchAll(/<(\/?)span[^>]*>/g)) {
    if (closing) stack.pop();
    else stack.push(tag);
  }
  OPEN.push(stack);
}
const textOf = (html) => html.replace(/<[^>]*>/g, '\u0000').replace(/&amp;/g, '&');
const PLAIN = FULL_LINES.map((l) => textOf(l).split('\u0000').join(''));

function answers(extra = {}) {
  return {
    get_file_path_from_window_label: '/d/long.json',
    render_file_to_html: `<div class="highlight" data-line-count="${N}"><pre><code class="language-json"></code></pre></div>`,
    get_view_lines: ({ start, count }) => {
      const end = Math.min(N, start + count);
      if (start >= end) return '';
      return OPEN[start].join('') + FULL_LINES.slice(start, end).join('\n') + '</span>'.repeat(OPEN[end].length);
    },
    get_view_text: () => textOf(FULL_LINES.join('\n')),
    ...extra,
  };
}

async function withViewer(extra, fn) {
  const viewer = await openViewer(browser, origin, { answers: answers(extra) });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.page.waitForFunction(() => document.querySelector('pre > code').textContent.length > 0);
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

async function withViewerNoLines(extra, fn) {
  const viewer = await openViewer(browser, origin, { answers: answers(extra) });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

// The lines present and the first one's number, read from the gap above them.
const present = (page) => page.evaluate(() => {
  const code = document.querySelector('pre > code');
  const gap = code.querySelector('.line-window-gap');
  return { first: Number(gap.dataset.lines), lines: code.textContent.split('\n') };
});

async function expectLinesAround(page, line) {
  await page.waitForFunction((l) => {
    const code = document.querySelector('pre > code');
    const first = Number(code.querySelector('.line-window-gap').dataset.lines);
    return first <= l && first + code.textContent.split('\n').length > l + 10;
  }, line);
  const { first, lines } = await present(page);
  assert.ok(lines.length < 400, `only lines near the viewport (${lines.length})`);
  assert.deepEqual(lines, PLAIN.slice(first, first + lines.length), `lines from ${first} as in the document`);
  return first;
}

test('only the lines near the viewport are present; the block keeps the whole height and the line model', async () => {
  await withViewer({}, async (viewer, page) => {
    assert.equal(await expectLinesAround(page, 0), 0);
    const heights = await page.evaluate(() => {
      const pre = document.querySelector('pre');
      const lh = parseFloat(getComputedStyle(pre).lineHeight);
      const code = pre.querySelector('code');
      return { total: code.getBoundingClientRect().height, expected: lh * 3000 };
    });
    // Within the rounding of line boxes to layout units.
    assert.ok(Math.abs(heights.total - heights.expected) < heights.expected * 1e-4, `block height ${heights.total} for ${heights.expected}`);
    const topLine = () => page.evaluate(() => import('./main.js').then((m) => m.getTopLineForPreview().line));
    for (const line of [1500, 7, 2200, 1]) {
      await page.evaluate((l) => import('./main.js').then((m) => m.scrollPreviewToLine(l)), line);
      await expectLinesAround(page, line - 1);
      assert.equal(await topLine(), line);
    }
    await page.evaluate(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = w.scrollHeight; });
    await expectLinesAround(page, N - 11);
    assert.equal((await present(page)).lines.at(-1), PLAIN.at(-1));
  });
});

// The lines present as the page holds them (gaps left out) and the same lines' markup as the
// page's parser builds it from the stand-in backend's answer: the two must be the same markup.
async function presentAndExpected(page) {
  const { first, count, html } = await page.evaluate(() => {
    const code = document.querySelector('pre > code').cloneNode(true);
    const gap = code.querySelector('.line-window-gap');
    const at = Number(gap.dataset.lines);
    for (const g of code.querySelectorAll('.line-window-gap')) g.remove();
    return { first: at, count: code.textContent.split('\n').length, html: code.innerHTML };
  });
  const markup = answers().get_view_lines({ start: first, count });
  const expected = await page.evaluate((m) => {
    const code = document.createElement('code');
    code.innerHTML = m;
    return code.innerHTML;
  }, markup);
  return { first, count, html, expected };
}

test('answers that come late, or for lines the view has left, never put lines in the wrong place', async () => {
  // Every range waits here until the test lets it go.
  const held = [];
  let open = 0;
  let mostOpen = 0;
  const gated = {
    get_view_lines: (args) => new Promise((resolve) => {
      mostOpen = Math.max(mostOpen, ++open);
      held.push(() => { open--; resolve(answers().get_view_lines(args)); });
    }),
  };
  const waitHeld = async () => {
    for (let i = 0; i < 400 && held.length === 0; i++) await sleep(10);
    assert.ok(held.length > 0, 'a range is asked for');
  };
  await withViewerNoLines(gated, async (viewer, page) => {
    // Answers being held, the page is never quiet by the viewer's rule: a frame and a moment do.
    const quiet = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
    const exact = async (what) => {
      const { first, count, html, expected } = await presentAndExpected(page);
      assert.equal(html, expected, `${what}: the lines from ${first} as the whole document has them`);
      return { first, count };
    };
    await waitHeld();
    held.shift()();
    await page.waitForFunction(() => document.querySelector('pre > code').textContent.length > 0);
    await exact('the first lines');
    const lh = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('pre')).lineHeight));
    const scrollTo = (line) => page.evaluate((t) => { document.querySelector('.content-wrapper').scrollTop = t; }, line * lh);
    // Moves while an answer is on its way: the page waits for it, then asks for where the view is.
    for (const [a, b, c] of [[1500, 2600, 900], [40, 2995, 1203]]) {
      await page.waitForTimeout(300);  // the margins after the first lines (or the last move) are asked for
      while (held.length) held.shift()();
      await quiet();
      await scrollTo(a);
      await waitHeld();
      await scrollTo(b);
      await page.waitForTimeout(80);
      await scrollTo(c);
      await page.waitForTimeout(80);
      assert.equal(open, 1, 'one range on its way at a time');
      // The answer for `a` comes after the view left it, then the one for where the view is.
      held.shift()();
      await quiet();
      await exact(`after the answer for ${a}`);
      await waitHeld();
      held.shift()();
      await quiet();
      const { first, count } = await exact(`after moving on to ${c}`);
      assert.ok(first <= c && c < first + count, `line ${c} present (lines from ${first})`);
    }
    assert.equal(mostOpen, 1);
    // The margins follow once the view rests.
    await page.waitForTimeout(300);
    while (held.length) held.shift()();
    await quiet();
    await expectLinesAround(page, 1203);
    await exact('with margins');
  });
});

test('lines coming in never move the view: each step scrolls to where it was set', async () => {
  await withViewer({}, async (viewer, page) => {
    const lh = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('pre')).lineHeight));
    const scrollTo = (t) => page.evaluate((v) => {
      const w = document.querySelector('.content-wrapper');
      w.scrollTop = v;
      return w.scrollTop;
    }, t);
    // Down past several windows' edges, then back up.
    let at = await scrollTo(1000 * lh);
    await viewer.settle();
    for (const step of [...Array(25).fill(9), ...Array(25).fill(-11)]) {
      at = await scrollTo(at + step * lh);
      await viewer.settle();
      await page.waitForTimeout(20);
      assert.equal(await page.evaluate(() => document.querySelector('.content-wrapper').scrollTop), at);
    }
    const line = Math.floor(at / lh);
    await expectLinesAround(page, line);
  });
});

test('a range that fails to come does not hold up the next one', async () => {
  let failed = 0;
  await withViewer({
    get_view_lines: (args) => {
      if (args.start > 1000 && failed++ === 0) throw new Error('no such view');
      return answers().get_view_lines(args);
    },
  }, async (viewer, page) => {
    const scrollTo = (line) => page.evaluate((l) => {
      const w = document.querySelector('.content-wrapper');
      w.scrollTop = l * parseFloat(getComputedStyle(document.querySelector('pre')).lineHeight);
    }, line);
    await scrollTo(2000);
    await page.waitForFunction(() => window.__calls.some((c) => c.command === 'get_view_lines' && c.args.start > 1000));
    await viewer.settle();
    await scrollTo(2400);
    await expectLinesAround(page, 2400);
    assert.equal(failed > 1, true);
  });
});

// The count once the search is made (a line view's search waits for the document's text).
async function findCount(page, query) {
  await page.fill('#find-input', query);
  await page.press('#find-input', 'Enter');
  await page.waitForFunction(() => document.querySelector('#find-count').textContent !== '\u2026');
  return page.textContent('#find-count');
}

test('find counts over the whole document by the text-node rule and steps to a match far off screen', async () => {
  // The same document shown whole gives the counts that the window must give.
  const whole = `<div class="highlight"><pre><code class="language-json">${FULL_LINES.join('\n')}</code></pre></div>`;
  const counts = {};
  const queries = ['runs', 'over & on', 'KEY1', '"key7": ', 'n"', 'zanzibar'];
  const small = await openViewer(browser, origin, { answers: { ...answers(), render_file_to_html: whole } });
  try {
    await waitForCall(small, 'start_file_watcher');
    await small.page.click('#find-btn');
    for (const q of queries) counts[q] = await findCount(small.page, q);
  } finally {
    await small.close();
  }
  assert.equal(counts['"key7": '], '', 'no match runs across two text nodes');
  await withViewer({}, async (viewer, page) => {
    await page.click('#find-btn');
    await page.waitForFunction(() => true);
    for (const q of queries) assert.equal(await findCount(page, q), counts[q], q);
    // The last query was the far word: its line is brought in, selected and in view.
    await page.waitForFunction(() => String(getSelection()) === 'zanzibar');
    await expectLinesAround(page, 2950);
    const inView = await page.evaluate(() => {
      const r = getSelection().getRangeAt(0).getBoundingClientRect();
      const w = document.querySelector('.content-wrapper').getBoundingClientRect();
      return r.top >= w.top && r.bottom <= w.bottom;
    });
    assert.equal(inView, true);
  });
});

// The print as the web view runs it: within window.print(), between the two print events. Records
// what the lines' holder holds while printing.
const printRecorder = () => {
  window.__printedText = [];
  window.print = () => {
    window.dispatchEvent(new Event('beforeprint'));
    window.__printedText.push(document.querySelector('pre > code').textContent);
    window.dispatchEvent(new Event('afterprint'));
  };
};

test('select all and copy give the whole text; printing lays out all of it and then the window again', async () => {
  await withViewer({}, async (viewer, page) => {
    await page.keyboard.press('Control+a');
    await waitForCall(viewer, 'get_view_text');
    await viewer.settle();
    const copied = await page.evaluate(() => {
      let text = null;
      window.addEventListener('copy', (e) => { text = e.clipboardData.getData('text/plain'); }, { once: true });
      document.execCommand('copy');
      return text;
    });
    assert.ok(copied.includes(PLAIN.join('\n')), 'the whole document is copied');
    await page.evaluate(printRecorder);
    await page.keyboard.press('Control+p');
    await page.waitForFunction(() => window.__printedText.length === 1);
    assert.equal(await page.evaluate(() => window.__printedText[0]), PLAIN.join('\n'));
    await expectLinesAround(page, 0);
  });
});

// The document's text, answered when the test lets it through.
function heldText() {
  let open;
  let gate = new Promise((resolve) => { open = resolve; });
  return {
    answer: () => gate.then(() => textOf(FULL_LINES.join('\n'))),
    release() {
      open();
      gate = new Promise((resolve) => { open = resolve; });
    },
  };
}

test('the whole text is fetched only when find, select all or printing needs it, and let go after', async () => {
  const text = heldText();
  await withViewer({ get_view_text: text.answer }, async (viewer, page) => {
    await viewer.settle();
    assert.equal((await viewer.commands('get_view_text')).length, 0, 'no text asked for at open');
    await page.evaluate(printRecorder);
    const deselect = () => page.evaluate(() => getSelection().removeAllRanges());
    // What brings the text, and what lets it go again: each row asks anew.
    const cases = [
      ['the Find button', () => page.click('#find-btn'), () => page.click('#find-close')],
      ['Ctrl+F', () => page.keyboard.press('Control+f'), () => page.press('#find-input', 'Escape')],
      ['Ctrl+A', () => page.keyboard.press('Control+a'), deselect],
      ['the Edit menu\'s select all', () => viewer.emit('menu-edit', 'select-all'), deselect],
      ['Ctrl+P', () => page.keyboard.press('Control+p'), async () => {}],
      ['the menu\'s print', () => viewer.emit('menu-print', null), async () => {}],
    ];
    for (const [i, [what, start, end]] of cases.entries()) {
      await page.evaluate(() => document.activeElement?.blur());
      await start();
      await waitForCall(viewer, 'get_view_text', i + 1);
      text.release();
      await viewer.settle();
      await end();
      await viewer.settle();
      assert.equal((await viewer.commands('get_view_text')).length, i + 1, `${what}: one request`);
    }
    // Each print waited for the text and printed all of it.
    assert.deepEqual(await page.evaluate(() => window.__printedText), [PLAIN.join('\n'), PLAIN.join('\n')]);
    // A select all inside the find field selects no view: it asks for nothing.
    await page.click('#find-btn');
    await waitForCall(viewer, 'get_view_text', cases.length + 1);
    text.release();
    await page.fill('#find-input', 'key');
    await page.keyboard.press('Control+a');
    await page.click('#find-close');
    await viewer.settle();
    assert.equal((await viewer.commands('get_view_text')).length, cases.length + 1);
  });
});

test('before the text comes, find shows that it is searching and a copy of everything waits for it', async () => {
  const text = heldText();
  await withViewer({ get_view_text: text.answer }, async (viewer, page) => {
    // Find: the count shows the search under way, then the result.
    await page.click('#find-btn');
    await page.fill('#find-input', 'zanzibar');
    await page.press('#find-input', 'Enter');
    assert.equal(await page.textContent('#find-count'), '\u2026');
    await page.press('#find-input', 'Enter');
    assert.equal(await page.textContent('#find-count'), '\u2026', 'stepping keeps waiting');
    text.release();
    await page.waitForFunction(() => String(getSelection()) === 'zanzibar');
    assert.equal(await page.textContent('#find-count'), '1/1');
    await page.click('#find-close');
    assert.equal(await page.textContent('#find-count'), '');

    // Copy: nothing from the page's lines goes to the clipboard as if it were the document; the
    // whole text is written when it comes.
    await page.evaluate(() => {
      window.__written = [];
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => { window.__written.push(t); } }, configurable: true });
    });
    const copy = () => page.evaluate(() => {
      const seen = {};
      window.addEventListener('copy', (e) => { setTimeout(() => { seen.cancelled = e.defaultPrevented; }); }, { once: true });
      document.addEventListener('copy', (e) => { seen.data = e.clipboardData.getData('text/plain'); }, { once: true });
      document.execCommand('selectAll');
      document.execCommand('copy');
      return new Promise((resolve) => setTimeout(() => resolve(seen)));
    });
    assert.deepEqual(await copy(), { cancelled: true, data: '' });
    await waitForCall(viewer, 'get_view_text', 2);
    assert.deepEqual(await page.evaluate(() => window.__written), []);
    assert.match(await page.textContent('.notice'), /Copying the whole document/);
    text.release();
    await page.waitForFunction(() => window.__written.length === 1);
    assert.ok((await page.evaluate(() => window.__written[0])).includes(PLAIN.join('\n')), 'the whole document is written');
    await page.waitForFunction(() => !document.querySelector('.notice'));

    // A clipboard that refuses the write: the reader is told.
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: async () => { throw new Error('not focused'); } }, configurable: true });
    });
    await copy();
    text.release();
    await page.waitForFunction(() => /could not be copied/.test(document.querySelector('.notice')?.textContent));
  });
});

test('a view taller than the page can lay out scrolls by a scaled scrollbar to its last line', async () => {
  const huge = 5000000;
  const line = (i) => `line ${i + 1}`;
  await withViewerNoLines({
    render_file_to_html: `<div class="highlight" data-line-count="${huge}"><pre><code class="language-json"></code></pre></div>`,
    get_view_lines: ({ start, count }) => Array.from({ length: Math.max(0, Math.min(huge, start + count) - start) }, (_, k) => line(start + k)).join('\n'),
    get_view_text: () => '',
  }, async (viewer, page) => {
    // The lines at the viewport's top, and whether the block stays within what layout addresses.
    const shown = () => page.evaluate(() => {
      const w = document.querySelector('.content-wrapper');
      const box = w.getBoundingClientRect();
      const code = document.querySelector('pre > code');
      const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
      const lines = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const range = document.createRange();
        let at = 0;
        for (const text of node.nodeValue.split('\n')) {
          range.setStart(node, at);
          range.setEnd(node, at + text.length);
          const r = range.getBoundingClientRect();
          if (text && r.bottom > box.top + 1 && r.top < box.bottom - 1) lines.push(text);
          at += text.length + 1;
        }
      }
      return { lines, height: code.getBoundingClientRect().height };
    });
    await page.waitForFunction(() => document.querySelector('pre > code').textContent.startsWith('line 1\n'));
    const top = await shown();
    assert.equal(top.lines[0], 'line 1');
    assert.ok(top.height < 33500000, `laid out ${top.height} px`);
    await page.evaluate(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = w.scrollHeight; });
    await page.waitForFunction((last) => document.querySelector('pre > code').textContent.endsWith(last), line(huge - 1));
    await page.waitForTimeout(100);
    assert.equal((await shown()).lines.at(-1), line(huge - 1), 'the last line is in view at the end');
    const topLine = () => page.evaluate(() => import('./main.js').then((m) => m.getTopLineForPreview().line));
    for (const target of [2500000, 4999900, 17]) {
      await page.evaluate((l) => import('./main.js').then((m) => m.scrollPreviewToLine(l)), target);
      await page.waitForFunction((t) => document.querySelector('pre > code').textContent.includes(`line ${t}\n`), target);
      await page.waitForTimeout(100);
      assert.equal((await shown()).lines[0], line(target - 1), `line ${target} at the top`);
      assert.equal(await topLine(), target);
    }
    // A small scroll moves on through the lines with none lost between the windows.
    const before = (await shown()).lines;
    await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop += 30; });
    await page.waitForTimeout(150);
    const after = (await shown()).lines;
    const firstAfter = Number(after[0].slice(5));
    assert.ok(firstAfter > Number(before[0].slice(5)) && firstAfter <= Number(before.at(-1).slice(5)), `${before[0]} then ${after[0]}`);
  });
});
