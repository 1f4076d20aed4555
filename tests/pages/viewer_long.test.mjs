// Long Markdown: above the size threshold the top-level blocks are laid out lazily, while find,
// fractions, footnotes, select-all and print still see the whole document; below it nothing changes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openViewer, waitForCall, LABEL } from './lib/viewer.mjs';
import { CHUNK_BLOCKS, CHUNK_CHARS, DENSE_BUDGET, DENSE_ELEMENTS } from '../../pages/viewer/chunks.js';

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

// A document of sections, each a heading, paragraphs, a loose list and a code block, closed by
// its footnotes; the one needle sits in the last section.
function longDoc(sections) {
  const parts = [];
  for (let s = 0; s < sections; s++) {
    parts.push(`<h2 id="s${s}">Section ${s}</h2>`,
      `<p>${'Some running text of the section, long enough to wrap across the line. '.repeat(3)}${s}<sup class="footnote-ref"><a href="#fn-${s}">${s}</a></sup></p>`,
      '<p></p>',
      `<ul>\n<li>\n<p>first point of ${s}</p>\n</li>\n<li>\n<p>second point</p>\n</li>\n</ul>`,
      `<pre><code>${Array.from({ length: 6 }, (_, i) => `line ${i} of block ${s}`).join('\n')}\n</code></pre>`);
  }
  parts.push('<p id="far">the only needle is here</p>');
  parts.push(`<section class="footnotes"><ol>${Array.from({ length: sections }, (_, s) => `<li id="fn-${s}"><p>note ${s}</p></li>`).join('')}</ol></section>`);
  return parts.join('\n');
}
const LONG = longDoc(700);
const SHORT = longDoc(20);

// Runs `fn` on the document once all of it is in the page (`init` runs in the page first; with
// `whole` false, `fn` runs as soon as the document is shown).
async function withDoc(markup, fn, path = '/d/long.md', { init, whole = true, viewport } = {}) {
  const viewer = await openViewer(browser, origin, { answers: { get_file_path_from_window_label: path, render_file_to_html: markup }, init, viewport });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    if (whole) await viewer.page.waitForFunction(() => !document.getElementById('markdown-content').hasAttribute('aria-busy'));
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))));

test('below the threshold, and for other kinds, the markup goes in as it is', async () => {
  assert.ok(SHORT.length < 250000 && LONG.length > 250000, `${SHORT.length} ${LONG.length}`);
  for (const [markup, path] of [[SHORT, '/d/short.md'], [`<div class="markdown-body"><pre class="plain-text">${'text line\n'.repeat(30000)}</pre></div>`, '/d/long.txt']]) {
    await withDoc(markup, async (viewer, page) => {
      assert.deepEqual(await page.evaluate((m) => {
        const c = document.getElementById('markdown-content');
        return [c.innerHTML === m, c.className, getComputedStyle(c.firstElementChild).contentVisibility];
      }, markup), [true, 'markdown-body', 'visible'], path);
    }, path);
  }
});

test('a long document is laid out lazily: its blocks stand in chunks, each off-screen chunk holds an estimate', async () => {
  await withDoc(LONG, async (viewer, page) => {
    const look = await page.evaluate(() => {
      const c = document.getElementById('markdown-content');
      const chunks = [...c.children];
      const opening = chunks.slice(1).map((k) => k.firstElementChild);
      return {
        lazy: c.classList.contains('lazy-blocks'),
        allChunks: chunks.every((k) => k.className === 'chunk'),
        chunks: chunks.length,
        blocks: chunks.reduce((n, k) => n + k.childElementCount, 0),
        estimated: chunks.filter((k) => /^\d+px$/.test(k.style.getPropertyValue('--block-size'))).length,
        visibility: getComputedStyle(chunks[0]).contentVisibility,
        blockVisibility: getComputedStyle(chunks[0].firstElementChild).contentVisibility,
        // Chunks open at a paragraph with text or a code block, never at a heading or an empty paragraph.
        openers: [...new Set(opening.map((b) => b.tagName + (b.firstChild ? '' : ' empty')))],
        text: c.textContent.length,
      };
    });
    assert.equal(look.lazy, true);
    assert.equal(look.allChunks, true);
    assert.equal(look.blocks, 700 * 5 + 2);
    assert.ok(look.chunks >= 40 && look.chunks <= 700 * 5 / CHUNK_BLOCKS + 1, `${look.chunks} chunks`);
    assert.equal(look.estimated, look.chunks);
    assert.equal(look.visibility, 'auto');
    assert.equal(look.blockVisibility, 'visible');
    assert.deepEqual(look.openers.filter((o) => !['P', 'PRE'].includes(o)), []);
    // The whole document is in the page.
    assert.ok(look.text > 150000);
  });
});

test('long paragraphs go a few to a chunk: a chunk is laid out whole, and its text is what that costs', async () => {
  // Each a little over half of what a chunk holds.
  const paragraph = (n) => {
    const words = `words of paragraph ${String(n).padStart(2, '0')} `;
    return `<p>${words.repeat(Math.ceil(CHUNK_CHARS / 2 / words.length) + 1)}</p>`;
  };
  const markup = [...Array.from({ length: 40 }, (_, n) => paragraph(n)), ...Array.from({ length: 100 }, (_, n) => `<p>short ${n}</p>`)].join('\n');
  await withDoc(markup, async (viewer, page) => {
    const chunks = await page.evaluate(() => [...document.querySelectorAll('#markdown-content > .chunk')]
      .map((c) => [c.childElementCount, c.textContent.length]));
    assert.deepEqual(chunks.slice(0, 20).map(([blocks]) => blocks), Array(20).fill(2));
    for (const [, chars] of chunks.slice(0, 20)) assert.ok(chars < CHUNK_CHARS + 200, `${chars} characters in a chunk`);
    // Short blocks after them fall into chunks by their number as before.
    const rest = chunks.slice(20).map(([blocks]) => blocks);
    assert.deepEqual([rest.slice(0, -1).every((blocks) => blocks === CHUNK_BLOCKS), rest.reduce((a, b) => a + b)], [true, 100]);
    assert.ok(await shownMarkup(page) === markup);
  });
});

test('the estimated heights follow the width of the window, also one opened narrow', async () => {
  // Estimates summed over the chunks, against the chunks laid out.
  const heights = (page) => page.evaluate(() => {
    const chunks = [...document.getElementById('markdown-content').children];
    const estimated = chunks.reduce((sum, k) => sum + parseFloat(k.style.getPropertyValue('--block-size')), 0);
    const style = document.createElement('style');
    style.textContent = '.lazy-blocks > .chunk { content-visibility: visible !important; }';
    document.head.appendChild(style);
    const real = chunks.reduce((sum, k) => sum + k.getBoundingClientRect().height, 0);
    style.remove();
    return { estimated, real };
  });
  // A window's page is laid out very narrow until the window is shown at its size.
  await withDoc(LONG, async (viewer, page) => {
    for (const width of [1000, 500]) {
      await page.setViewportSize({ width, height: 700 });
      await frames(page);
      const { estimated, real } = await heights(page);
      assert.ok(Math.abs(estimated / real - 1) < 0.25, `at ${width} px: estimated ${estimated}, laid out ${real}`);
    }
  }, '/d/long.md', { viewport: { width: 100, height: 700 } });
});

// Idle callbacks wait until the test runs them; `__runIdle(true)` gives each time for one piece of
// work (the first look at the time left finds plenty, the next none).
const HOLD_IDLE = () => {
  window.__idle = [];
  window.requestIdleCallback = (run) => window.__idle.push(run);
  window.cancelIdleCallback = (id) => { if (id) window.__idle[id - 1] = null; };
  window.__runIdle = (short = false) => {
    const waiting = window.__idle.splice(0);
    for (const run of waiting) {
      let looks = 0;
      run?.({ didTimeout: false, timeRemaining: () => (short && looks++ > 0 ? 0 : 50) });
    }
    return waiting.length;
  };
};

// Which chunks are asked for a box inside them, in order: that lays a chunk out.
const SPY = () => {
  window.__laid = [];
  const box = Element.prototype.getBoundingClientRect;
  Element.prototype.getBoundingClientRect = function () {
    const chunk = this.parentElement;
    if (chunk?.classList.contains('chunk')) window.__laid.push([...chunk.parentElement.children].indexOf(chunk));
    return box.call(this);
  };
};

// The chunks in reach below the view (six screens), by index; and how many chunks there are.
const inReach = (page) => page.evaluate(() => {
  const view = document.querySelector('.content-wrapper').getBoundingClientRect();
  const chunks = [...document.getElementById('markdown-content').children];
  const indices = chunks.map((k, i) => [i, k.getBoundingClientRect()])
    .filter(([, r]) => r.bottom > view.bottom && r.top < view.bottom + 6 * view.height).map(([i]) => i);
  return { inReach: indices, total: chunks.length };
});

// Puts the view at fraction `place` of the document, lets the view rest and runs the idle work
// until none is left; the chunks laid out meanwhile, in order.
async function layOutAtRest(page, place) {
  await page.evaluate((p) => {
    window.__laid.length = 0;
    const w = document.querySelector('.content-wrapper');
    w.scrollTop = p * w.scrollHeight;
  }, place);
  await frames(page);
  const reach = await inReach(page);
  while (await page.evaluate(() => window.__runIdle()) > 0) { /* the rest of the document */ }
  await page.waitForTimeout(200);  // the view rests
  while (await page.evaluate(() => window.__runIdle()) > 0) { /* the chunks ahead, one at a time */ }
  return { ...reach, laid: await page.evaluate(() => window.__laid) };
}

// The rendering's top-level nodes as they stand in the page, chunks left out.
const shownMarkup = (page) => page.evaluate(() => [...document.getElementById('markdown-content').children].map((k) => k.innerHTML).join(''));

test('a long document goes in by parts: its start at once, the rest in idle time, all of it for what needs it', async () => {
  const busy = (page) => page.evaluate(() => {
    const c = document.getElementById('markdown-content');
    return [c.getAttribute('aria-busy'), c.querySelectorAll(':scope > .chunk > *').length, c.querySelector('h2')?.id];
  });
  // Markup the parts cannot be told apart in (an svg) makes the rest go in at once from there.
  const odd = LONG.replace('<h2 id="s400">', '<svg><g></g></svg>\n<h2 id="s400">');
  for (const markup of [LONG, odd]) {
    await withDoc(markup, async (viewer, page) => {
      const [state, blocks, first] = await busy(page);
      assert.equal(state, 'true');
      assert.ok(blocks > 0 && blocks < 700 * 5, `${blocks} blocks at first`);
      assert.equal(first, 's0');
      while (await page.evaluate(() => window.__runIdle()) > 0) { /* the rest, a part at a time */ }
      assert.deepEqual((await busy(page)).slice(0, 2), [null, 700 * 5 + 2 + (markup === odd ? 1 : 0)]);
      assert.ok(await shownMarkup(page) === markup, 'the parts make up the markup');
      // Chunks fall as they would with the document grouped whole.
      const [byParts, whole] = await page.evaluate(async () => {
        const { groupIntoChunks } = await import('./viewer/chunks.js');
        const c = document.getElementById('markdown-content');
        const fragment = document.createRange().createContextualFragment([...c.children].map((k) => k.innerHTML).join(''));
        groupIntoChunks(fragment, { start: () => ({}), add() {}, height: () => 10 });
        return [[...c.children].map((k) => k.childNodes.length), [...fragment.children].map((k) => k.childNodes.length)];
      });
      assert.deepEqual(byParts, whole);
    }, '/d/long.md', { init: HOLD_IDLE, whole: false });
  }

  // Before the rest has come, what needs the whole document puts it in first.
  const needs = {
    async find(page) {
      await page.keyboard.press('Control+f');
      await page.fill('#find-input', 'needle');
      await page.press('#find-input', 'Enter');
      assert.equal(await page.textContent('#find-count'), '1/1');
    },
    async jump(page) {
      assert.equal(await page.evaluate(() => import('./main.js').then((m) => m.jumpToFragment('fn-699'))), true);
    },
    async 'select all'(page) {
      await page.locator('.content-wrapper').click({ position: { x: 5, y: 5 } });
      await page.keyboard.press('Control+a');
      assert.ok(await page.evaluate(() => String(getSelection()).includes('the only needle is here')));
    },
    async 'a fraction from an editor'(page, viewer) {
      await viewer.emit('scroll-sync', { source: 'editor-x', file_path: '/d/long.md', kind: 'markdown', line: null, percent: 0.9 });
      await frames(page);
      // Near it: the blocks around it have only now taken their real heights.
      const back = await page.evaluate(() => import('./main.js').then((m) => m.getTopLineForPreview().percent));
      assert.ok(Math.abs(back - 0.9) < 0.05, `read back as ${back}`);
    },
  };
  for (const [name, need] of Object.entries(needs)) {
    await withDoc(LONG, async (viewer, page) => {
      assert.equal((await busy(page))[0], 'true', name);
      await need(page, viewer);
      assert.equal((await busy(page))[0], null, name);
      assert.ok(await shownMarkup(page) === LONG, name);
    }, '/d/long.md', { init: HOLD_IDLE, whole: false });
  }
});

test('once the view rests, the chunks just below it are laid out in idle time, nearest first', async () => {
  await withDoc(LONG, async (viewer, page) => {
    // At the top as the document comes in, then in its middle.
    for (const place of [0, 0.5]) {
      const { inReach, total, laid } = await layOutAtRest(page, place);
      assert.ok(inReach.length > 1 && inReach.length < total / 4, `${inReach.length} of ${total}`);
      // Below the view, in order, and nothing else: a chunk above it could move the view.
      assert.deepEqual(laid, inReach, `at ${place}`);
    }
  }, '/d/long.md', { init: `(${HOLD_IDLE})(); (${SPY})();`, whole: false });
});

test('dense chunks further below are laid out too, nearest first, while their budget lasts', async () => {
  // Dense code blocks in sections spread over the document.
  const denseBlock = `<div class="highlight"><pre><code>${'<span class="k">x</span> '.repeat(DENSE_ELEMENTS)}\n</code></pre></div>`;
  const denseAt = [1700, 1750, 1800, 1850, 1900];
  const doc = longDoc(2000).replace(/<h2 id="s(\d+)">/g, (m, s) => (denseAt.includes(Number(s)) ? `${denseBlock}\n${m}` : m));
  await withDoc(doc, async (viewer, page) => {
    // The view rests before the rest of the document is in, which comes in a part an idle
    // period: the dense chunks come in after those in reach are laid out.
    await frames(page);
    const reach = (await inReach(page)).inReach;
    await page.waitForTimeout(200);
    while (await page.evaluate(() => document.getElementById('markdown-content').hasAttribute('aria-busy') && window.__runIdle(true))) { /* the rest of the document */ }
    while (await page.evaluate(() => window.__runIdle()) > 0) { /* the work ahead */ }
    const laid = await page.evaluate(() => window.__laid);
    const dense = await page.evaluate((least) => [...document.getElementById('markdown-content').children]
      .map((k, i) => [i, k.getElementsByTagName('*').length]).filter(([, n]) => n >= least), DENSE_ELEMENTS);
    assert.ok(dense.length >= denseAt.length, `${dense.length} dense chunks`);  // the footnotes' too
    assert.ok(dense[0][0] > reach.at(-1), `${dense[0][0]} is in reach`);
    let left = DENSE_BUDGET;
    const expected = [];
    for (const [i, n] of dense) {
      if (n <= left) {
        expected.push(i);
        left -= n;
      }
    }
    assert.ok(expected.length > 0 && expected.length < dense.length, `${expected.length} of ${dense.length}`);
    // Those in reach first, then the dense ones, nearest first; no other chunk.
    assert.deepEqual(laid, [...reach, ...expected]);
  }, '/d/long.md', { init: `(${HOLD_IDLE})(); (${SPY})();`, whole: false });
});

test('laid out lazily, blocks take the same room as laid out at once', async () => {
  // Blocks of every kind in a fixed pseudo-random order, so that chunks end and open at all of them.
  const kinds = [
    (i) => `<h2>Heading ${i}</h2>`, (i) => `<h3>Smaller ${i}</h3>`, (i) => `<p>${'Running text that wraps. '.repeat(i % 7 + 1)}</p>`,
    () => '<p></p>', (i) => `<ul>\n<li>\n<p>loose ${i}</p>\n</li>\n<li>\n<p>again</p>\n</li>\n</ul>`, (i) => `<ul>\n<li>tight ${i}</li>\n</ul>`,
    (i) => `<pre><code>plain ${i}\nsecond line\n</code></pre>`, (i) => `<div class="highlight"><pre><code class="language-js">const x = ${i};\n</code></pre></div>`,
    (i) => `<blockquote>\n<p>quoted ${i}</p>\n</blockquote>`, (i) => `<table><tr><td>cell ${i}</td></tr></table>`, () => '<hr>',
  ];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const parts = Array.from({ length: 3000 }, (_, i) => kinds[(next() >> 8) % kinds.length](i));
  const mixed = `${parts.join('\n')}\n<!-- ${'x'.repeat(250000)} -->`;
  await withDoc(mixed, async (viewer, page) => {
    // Every chunk laid out, against the same blocks with no chunks at all.
    const [chunked, plain] = await page.evaluate(async () => {
      const c = document.getElementById('markdown-content');
      const style = document.createElement('style');
      document.head.appendChild(style);
      const blocks = [...c.querySelectorAll(':scope > .chunk > *')];
      const view = document.querySelector('.content-wrapper');
      const tops = () => blocks.map((b) => Math.round(b.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop));
      style.textContent = '.lazy-blocks > .chunk { content-visibility: visible !important; contain: layout style paint; }';
      const a = tops();
      c.classList.remove('lazy-blocks');
      for (const chunk of [...c.children]) chunk.replaceWith(...chunk.childNodes);
      return [a, tops()];
    });
    assert.equal(chunked.length, 3000);
    const differ = chunked.map((t, i) => [i, t, plain[i]]).filter(([, a, b]) => a !== b);
    assert.deepEqual(differ.slice(0, 6), []);
  });
});

test('find reaches a match far below, a fraction reads back as sent, select-all and print take in everything', async () => {
  await withDoc(LONG, async (viewer, page) => {
    await page.keyboard.press('Control+f');
    await page.fill('#find-input', 'needle');
    await page.press('#find-input', 'Enter');
    assert.equal(await page.textContent('#find-count'), '1/1');
    await page.waitForFunction(() => {
      const w = document.querySelector('.content-wrapper').getBoundingClientRect();
      const p = document.getElementById('far').getBoundingClientRect();
      return p.top >= w.top && p.bottom <= w.bottom;
    }, null, { timeout: 10000 });
    await page.press('#find-input', 'Escape');

    // Footnote references and their notes are all there, in order.
    assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('sup.footnote-ref a').length,
      document.querySelectorAll('section.footnotes li').length, document.getElementById('fn-699').textContent]), [700, 700, 'note 699']);

    // A fraction from an editor lands where reading the position back gives the same fraction,
    // and is not sent back while the blocks around it take their real heights.
    await frames(page);
    await viewer.clearCalls();
    for (const percent of [0.5, 0.9, 0.25]) {
      await viewer.emit('scroll-sync', { source: 'editor-x', file_path: '/d/long.md', kind: 'markdown', line: null, percent });
      await frames(page);
      const back = await page.evaluate(() => import('./main.js').then((m) => m.getTopLineForPreview().percent));
      assert.ok(Math.abs(back - percent) < 0.002, `${percent} read back as ${back}`);
    }
    assert.equal((await viewer.commands('broadcast_scroll_sync')).length, 0, 'applied positions are not sent back');

    await page.locator('.content-wrapper').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+a');
    assert.equal(await page.evaluate(() => String(getSelection()).includes('the only needle is here') && String(getSelection()).includes('Section 0')), true);

    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#markdown-content > .chunk:last-child')).contentVisibility), 'visible');
  });
});
