// Viewer page: the path of the JSON line under the pointer or at the caret in the status line, and
// copying the path or the value from the context menu and the keyboard. The stand-in backend
// answers a line's path as "line N", so the test sees which line the page asked about.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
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

const N = 4000;
const lineText = (i) => `"k${i}": ${i},`;

function answers({ path = '/d/data.json', windowed = false } = {}) {
  return {
    get_file_path_from_window_label: path,
    render_file_to_html: () => {
      if (!path.endsWith('.json')) return '<p>some words to copy</p>';
      if (windowed) return `<div class="highlight" data-line-count="${N}"><pre><code class="language-json"></code></pre></div>`;
      return `<div class="highlight"><pre><code class="language-json">${Array.from({ length: 30 }, (_, i) => lineText(i)).join('\n')}\n</code></pre></div>`;
    },
    get_view_lines: ({ start, count }) => Array.from({ length: Math.max(0, Math.min(N, start + count) - start) }, (_, i) => lineText(start + i)).join('\n'),
    get_data_path: ({ line }) => `line ${line}`,
    get_data_value: ({ line }) => `value ${line}`,
  };
}

async function withViewer(options, fn) {
  const viewer = await openViewer(browser, origin, { answers: answers(options) });
  await viewer.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.settle();
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

// Viewport coordinates of the middle of the line whose text is `text`.
const pointAtLine = (page, text) => page.evaluate((t) => {
  const walker = document.createTreeWalker(document.querySelector('pre code'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(t);
    if (at === -1) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + 1);
    const r = range.getBoundingClientRect();
    return { x: r.left + 2, y: r.top + r.height / 2 };
  }
  return null;
}, text);

const statusText = (page) => page.evaluate(() => {
  const status = document.querySelector('#path-status[role="status"]');
  return status.hidden ? null : status.textContent;
});

test('the status line names the line under the pointer, then the caret\u2019s, in whole and windowed views', async () => {
  await withViewer({}, async (viewer, page) => {
    assert.equal(await statusText(page), null, 'hidden until it names a path');
    const at = await pointAtLine(page, lineText(12));
    await page.mouse.move(at.x, at.y);
    await page.waitForFunction(() => document.getElementById('path-status').textContent === 'line 12');
    // The caret, put on another line, names that one.
    const caret = await pointAtLine(page, lineText(20));
    await page.mouse.click(caret.x, caret.y);
    await page.waitForFunction(() => document.getElementById('path-status').textContent === 'line 20');
  });
  await withViewer({ windowed: true }, async (viewer, page) => {
    await page.evaluate(() => {
      const h = parseFloat(getComputedStyle(document.querySelector('#markdown-content pre')).lineHeight);
      document.querySelector('.content-wrapper').scrollTop = 1600 * h - 100;
    });
    await page.waitForFunction((t) => document.querySelector('pre code').textContent.includes(t), lineText(1600));
    await viewer.settle();
    const at = await pointAtLine(page, lineText(1600));
    await page.mouse.move(at.x, at.y);
    await page.waitForFunction(() => document.getElementById('path-status').textContent === 'line 1600');
  });
});

test('the context menu and the keyboard copy the path and the value of their line', async () => {
  await withViewer({}, async (viewer, page) => {
    const at = await pointAtLine(page, lineText(7));
    await page.mouse.click(at.x, at.y, { button: 'right' });
    assert.equal(await page.evaluate(() => document.getElementById('data-menu').classList.contains('show')), true);
    await page.click('#data-menu [data-copy="path"]');
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'line 7');
    assert.equal(await page.evaluate(() => document.getElementById('data-menu').classList.contains('show')), false);
    await page.mouse.click(at.x, at.y);  // the caret on line 7
    await page.keyboard.press('Control+Shift+V');
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'value 7');
    const other = await pointAtLine(page, lineText(3));
    await page.mouse.click(other.x, other.y);
    await page.keyboard.press('Control+Shift+C');
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'line 3');
  });
});

test('outside JSON there is no status line and Ctrl+Shift+C stays the clipboard\u2019s copy', async () => {
  await withViewer({ path: '/d/notes.md' }, async (viewer, page) => {
    assert.equal(await statusText(page), null);
    await page.mouse.click(60, 120, { button: 'right' });
    assert.equal(await page.evaluate(() => document.getElementById('data-menu').classList.contains('show')), false);
    await page.evaluate(() => { window.__execCommands.length = 0; });
    await page.keyboard.press('Control+Shift+C');
    await viewer.settle();
    assert.deepEqual(await page.evaluate(() => window.__execCommands), ['copy']);
    assert.equal((await viewer.commands('get_data_path')).length, 0);
  });
});
