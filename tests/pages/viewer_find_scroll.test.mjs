// Viewer page: find in page, and the scroll messages it sends and applies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openViewer, waitForCall, sleep, LABEL } from './lib/viewer.mjs';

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

async function withViewer(options, fn) {
  const viewer = await openViewer(browser, origin, options);
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

const filler = (n) => Array.from({ length: n }, (_, i) => `<p>filler paragraph ${i}</p>`).join('');
const FIND_DOC = `<p id="a">aaaa</p><p id="h">Hello <b>wor</b>ld HELLO hello</p>${filler(150)}<p id="far">a needle far away</p>${filler(40)}`;

const count = (page) => page.textContent('#find-count');
const selection = (page) => page.evaluate(() => String(getSelection()));

async function search(page, query, key = 'Enter') {
  await page.fill('#find-input', query);
  await page.press('#find-input', key);
}

test('the find overlay is built once with its parts and toggled by the Find button', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: '/d/f.md', render_file_to_html: FIND_DOC } }, async (viewer, page) => {
    assert.equal(await page.$('.find-overlay'), null);
    await page.click('#find-btn');
    const parts = await page.$$eval('.find-overlay > *', (els) => els.map((e) => [e.tagName, e.id, e.className, e.textContent,
      e.getAttribute('title'), e.getAttribute('placeholder')]));
    assert.deepEqual(parts, [
      ['INPUT', 'find-input', 'find-input', '', null, 'Find...'],
      ['SPAN', 'find-count', 'find-count', '', null, null],
      ['BUTTON', 'find-prev', 'find-btn', '\u2191', 'Previous', null],
      ['BUTTON', 'find-next', 'find-btn', '\u2193', 'Next', null],
      ['BUTTON', 'find-close', 'find-btn', '\u2715', 'Close', null],
    ]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'find-input');
    // The open overlay lies over the toolbar's right end, so the button is clicked directly.
    await page.locator('#find-btn').dispatchEvent('click');
    assert.equal(await page.isVisible('.find-overlay'), false);
    await page.keyboard.press('Control+f');
    await page.keyboard.press('Control+f');  // the shortcut only opens
    assert.equal(await page.isVisible('.find-overlay'), true);
    assert.equal(await page.locator('.find-overlay').count(), 1);
    await page.press('#find-input', 'Escape');
    assert.equal(await page.isVisible('.find-overlay'), false);
  });
});

test('find counts overlapping matches in any case, steps with wrap-around and clears on close', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: '/d/f.md', render_file_to_html: FIND_DOC } }, async (viewer, page) => {
    await page.click('#find-btn');
    await page.fill('#find-input', 'aa');
    assert.equal(await count(page), '', 'typing does not search');
    await page.press('#find-input', 'Enter');
    assert.equal(await count(page), '1/3');
    assert.equal(await selection(page), 'aa');
    const steps = [['Enter', '2/3'], ['Enter', '3/3'], ['Enter', '1/3'], ['Shift+Enter', '3/3'], ['Shift+Enter', '2/3']];
    for (const [key, expected] of steps) {
      await page.press('#find-input', key);
      assert.equal(await count(page), expected, key);
    }
    await page.click('#find-prev');
    assert.equal(await count(page), '1/3');
    await page.click('#find-prev');
    assert.equal(await count(page), '3/3');
    await page.click('#find-next');
    assert.equal(await count(page), '1/3');
    assert.deepEqual(await page.evaluate(() => {
      const r = getSelection().getRangeAt(0);
      return [r.startContainer.parentElement.id, r.startOffset, r.endOffset];
    }), ['a', 0, 2]);

    // A new query starts at its first match; case does not matter; text split by markup is not found.
    await search(page, 'HeLLo');
    assert.equal(await count(page), '1/3');
    await search(page, 'world');
    assert.equal(await count(page), '');
    await search(page, '   ');
    assert.equal(await count(page), '');
    assert.equal(await selection(page), '');

    // The current match is scrolled into the middle of the view.
    await search(page, 'needle');
    assert.equal(await count(page), '1/1');
    await page.waitForFunction(() => {
      const w = document.querySelector('.content-wrapper').getBoundingClientRect();
      const p = document.getElementById('far').getBoundingClientRect();
      return Math.abs((p.top + p.bottom) / 2 - (w.top + w.bottom) / 2) < 20;
    }, null, { timeout: 5000 });
    assert.equal(await selection(page), 'needle');

    await page.click('#find-close');
    assert.equal(await selection(page), '');
    assert.equal(await count(page), '');
    // Opening again with text selected in the document puts it into the field, selected.
    await page.evaluate(() => {
      const r = document.createRange();
      r.selectNodeContents(document.querySelector('#h b'));
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    });
    await page.keyboard.press('Control+f');
    assert.deepEqual(await page.evaluate(() => {
      const i = document.getElementById('find-input');
      return [i.value, i.selectionStart, i.selectionEnd];
    }), ['wor', 0, 3]);
  });
});

test('with a PDF shown the Find button asks for the window\'s find bar, whose outcome the page announces', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: '/d/f.pdf' } }, async (viewer, page) => {
    await page.click('#find-btn');
    await waitForCall(viewer, 'open_find_bar');
    assert.equal(await page.$('.find-overlay.show'), null, 'the page\'s own find cannot see into the PDF viewer');
    await viewer.emit('find-bar-result', { matches: 3, active: 2 });
    assert.equal(await page.textContent('#find-bar-status'), 'Match 2 of 3');
    await viewer.emit('find-bar-result', { matches: 0, active: 0 });
    assert.equal(await page.textContent('#find-bar-status'), 'No matches');
  });
});

// Messages the page sent, after letting a few frames pass.
async function sent(viewer) {
  await viewer.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 30)))));
  return (await viewer.commands('broadcast_scroll_sync')).map((c) => c.args.payload);
}

const jsonDoc = (n) => `<div class="highlight"><pre><code class="language-json">${
  Array.from({ length: n }, (_, i) => `<span>"k${i}": ${i},</span>\n`).join('')}</code></pre></div>`;
const textDoc = (n) => `<div class="markdown-body"><pre class="plain-text">${Array.from({ length: n }, (_, i) => `line ${i + 1}\n`).join('')}</pre></div>`;

// Scrolls so that a line of the code block is at the top, the way a reader would.
const scrollToLine = (page, line) => page.evaluate((l) => {
  const w = document.querySelector('.content-wrapper');
  const pre = document.querySelector('#markdown-content pre');
  const lh = parseFloat(getComputedStyle(pre).lineHeight);
  const top = pre.getBoundingClientRect().top - w.getBoundingClientRect().top + w.scrollTop;
  w.scrollTop = Math.ceil(top + (l - 1) * lh);
}, line);

test('scrolling sends one message per frame: lines for json, yaml and txt, fractions otherwise', async () => {
  const cases = [
    ['/d/a.json', jsonDoc(300), { kind: 'json', line: 40, percent: null }],
    ['/d/a.YAML', jsonDoc(300).replace('language-json', 'language-yaml'), { kind: 'yaml', line: 40, percent: null }],
    ['/d/a.txt', textDoc(300), { kind: 'txt', line: 40, percent: null }],
  ];
  for (const [path, html, expected] of cases) {
    await withViewer({ answers: { get_file_path_from_window_label: path, render_file_to_html: html } }, async (viewer, page) => {
      await scrollToLine(page, 40);
      assert.deepEqual(await sent(viewer), [{ source: LABEL, file_path: path, ...expected }], path);
    });
  }
  await withViewer({ answers: { get_file_path_from_window_label: '/d/a.md', render_file_to_html: filler(300) } }, async (viewer, page) => {
    // Many scroll positions within one frame: one message with the last.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
      const w = document.querySelector('.content-wrapper');
      for (let i = 1; i <= 5; i++) {
        w.scrollTop = i * 100;
        w.dispatchEvent(new Event('scroll'));
      }
      resolve();
    })));
    let messages = await sent(viewer);
    assert.equal(messages.length, 1);
    const fraction = await page.evaluate(() => {
      const w = document.querySelector('.content-wrapper');
      return w.scrollTop / (w.scrollHeight - w.clientHeight);
    });
    assert.deepEqual(messages[0], { source: LABEL, file_path: '/d/a.md', kind: 'markdown', line: null, percent: fraction });
    // At the very bottom the fraction is 1.
    await page.evaluate(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = w.scrollHeight; });
    messages = await sent(viewer);
    assert.equal(messages.at(-1).percent, 1);

    // Linking off: nothing is sent until it is switched on again.
    await viewer.emit('scroll-link-changed', false);
    await viewer.clearCalls();
    await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 50; });
    assert.deepEqual(await sent(viewer), []);
    await viewer.emit('scroll-link-changed', true);
    await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 80; });
    assert.equal((await sent(viewer)).length, 1);

    // A failed broadcast is a warning.
    viewer.table.broadcast_scroll_sync = () => { throw 'Failed to broadcast scroll sync: x'; };
    await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 120; });
    await sent(viewer);
    assert.ok(viewer.consoleLines.some((l) => l.type === 'warning' && l.text.startsWith('Failed to broadcast scroll sync:')));
  });
});

test('nothing is sent for a PDF or for a line document without its code block', async () => {
  for (const [path, answers] of [
    ['/d/a.pdf', {}],
    ['/d/a.json', { render_file_to_html: () => { throw `Invalid JSON: ${'x'.repeat(5000)}`; } }],
  ]) {
    await withViewer({ answers: { get_file_path_from_window_label: path, ...answers } }, async (viewer, page) => {
      await page.evaluate(() => {
        const w = document.querySelector('.content-wrapper');
        w.style.overflowY = 'scroll';
        w.firstElementChild.style.height = '5000px';
        w.scrollTop = 300;
      });
      assert.deepEqual(await sent(viewer), [], path);
    });
  }
});

test('received messages: lines for json and yaml, fractions otherwise; own and other paths ignored', async () => {
  const other = 'editor-1';
  const cases = [
    // document, html, message, expected position (a line, a fraction, or 'same')
    ['/d/a.json', jsonDoc(300), { source: other, file_path: '/d/a.json', kind: 'json', line: 40, percent: null }, { line: 40 }],
    ['/d/a.yml', jsonDoc(300), { source: other, file_path: '/d/a.yml', kind: 'yaml', line: 12, percent: 0.9 }, { line: 12 }],
    ['/d/a.json', jsonDoc(300), { source: other, file_path: '/d/a.json', kind: 'markdown', line: null, percent: 0.5 }, { fraction: 0.5 }],
    ['/d/a.txt', textDoc(300), { source: other, file_path: '/d/a.txt', kind: 'txt', line: 40, percent: null }, 'same'],
    ['/d/a.txt', textDoc(300), { source: other, file_path: '/d/a.txt', kind: 'markdown', line: null, percent: 0.25 }, { fraction: 0.25 }],
    ['/d/a.md', filler(300), { source: other, file_path: '/d/a.md', kind: 'markdown', line: null, percent: 0.5 }, { fraction: 0.5 }],
    ['/d/a.md', filler(300), { source: LABEL, file_path: '/d/a.md', kind: 'markdown', line: null, percent: 0.5 }, 'same'],
    ['/d/a.md', filler(300), { source: other, file_path: '/d/A.md', kind: 'markdown', line: null, percent: 0.5 }, 'same'],
    ['/d/a.md', filler(300), { source: other, file_path: '/d/a.md', kind: 'markdown', line: null, percent: null }, 'same'],
    ['/d/a.md', filler(300), null, 'same'],
  ];
  for (const [path, html, message, expected] of cases) {
    await withViewer({ answers: { get_file_path_from_window_label: path, render_file_to_html: html } }, async (viewer, page) => {
      await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 100; });
      await sent(viewer);
      await viewer.clearCalls();
      await viewer.emit('scroll-sync', message);
      const where = await page.evaluate(() => {
        const w = document.querySelector('.content-wrapper');
        const pre = document.querySelector('#markdown-content pre');
        const out = { top: w.scrollTop, fraction: w.scrollTop / Math.max(1, w.scrollHeight - w.clientHeight) };
        if (pre) {
          const lh = parseFloat(getComputedStyle(pre).lineHeight);
          const top = pre.getBoundingClientRect().top - w.getBoundingClientRect().top + w.scrollTop;
          out.line = Math.floor(Math.max(0, w.scrollTop - top) / lh) + 1;
        }
        return out;
      });
      const label = `${path} ${JSON.stringify(message)}`;
      if (expected === 'same') assert.equal(where.top, 100, label);
      else if (expected.line) assert.equal(where.line, expected.line, label);
      else assert.ok(Math.abs(where.fraction - expected.fraction) < 0.002, `${label}: ${where.fraction}`);
      // Applied positions are not sent back.
      assert.deepEqual(await sent(viewer), [], label);
    });
  }
  // The reader scrolling in the same frame as an applied position is still announced.
  await withViewer({ answers: { get_file_path_from_window_label: '/d/a.md', render_file_to_html: filler(300) } }, async (viewer, page) => {
    await page.evaluate((m) => {
      window.__emit('scroll-sync', m);
      const w = document.querySelector('.content-wrapper');
      w.scrollTop = w.scrollHeight;
    }, { source: other, file_path: '/d/a.md', kind: 'markdown', line: null, percent: 0.5 });
    assert.deepEqual((await sent(viewer)).map((m) => m.percent), [1]);
  });
  // With linking off nothing is applied.
  await withViewer({ answers: { get_file_path_from_window_label: '/d/a.md', render_file_to_html: filler(300) } }, async (viewer, page) => {
    await viewer.emit('scroll-link-changed', false);
    await viewer.emit('scroll-sync', { source: other, file_path: '/d/a.md', kind: 'markdown', line: null, percent: 0.5 });
    assert.equal(await page.evaluate(() => document.querySelector('.content-wrapper').scrollTop), 0);
  });
});
