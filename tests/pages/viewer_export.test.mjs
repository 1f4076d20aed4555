// Viewer page, export: the HTML the page makes for File > Export as HTML is the document as shown
// with the page's styles of the theme inlined and nothing that runs or loads, and a PDF export lays
// a long document out whole first.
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

const DOC = '/tmp/notes/doc.md';
const MARKUP = '<h1>Title &amp; more</h1><p>Text with <a href="javascript:alert(1)" onclick="alert(2)">a link</a>.</p>'
  + '<p><img src="" data-target="pic.png" alt="pic"></p><div class="highlight"><pre><code class="language-js"><span class="k">const</span> x;</code></pre></div>';

async function withViewer(answers, fn) {
  const viewer = await openViewer(browser, origin, { answers: { get_file_path_from_window_label: DOC, ...answers } });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

test('the exported HTML is the document as shown, in the theme, with its styles and nothing that runs', async () => {
  const answers = { render_file_to_html: MARKUP, get_syntax_css: ({ theme }) => (theme === 'drac' ? '.k { color: rgb(1, 2, 3); }' : ''), get_preferences: () => ({ theme: 'drac', window_width: 900, window_height: 800, font_size: null, word_wrap: null, show_line_numbers: null }) };
  await withViewer(answers, async (viewer, page) => {
    assert.deepEqual(await page.evaluate(() => window.__quilloraExport.describe()), { path: DOC, kind: 'markdown' });
    const html = await page.evaluate(() => window.__quilloraExport.html());
    assert.match(html, /^<!DOCTYPE html>\n<html lang="en" data-theme="drac">/);
    assert.match(html, /<title>doc\.md<\/title>/);
    assert.match(html, /Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'"/);
    assert.doesNotMatch(html, /<script|onclick|javascript:|<link/i);
    assert.match(html, /<h1>Title &amp; more<\/h1>/);
    assert.match(html, /--bg-color/, 'the palette is inlined');
    assert.match(html, /\.k \{ color: rgb\(1, 2, 3\); \}/, 'the theme\'s code colours are inlined');

    // Read back in a page of its own, it looks as the viewer does.
    const look = (p) => p.evaluate(() => {
      const body = document.querySelector('#markdown-content');
      return [getComputedStyle(body).color, getComputedStyle(document.documentElement).backgroundColor, body.querySelector('h1').textContent,
        getComputedStyle(body.querySelector('.k')).color];
    });
    const shown = await look(page);
    const copy = await browser.newPage();
    try {
      await copy.setContent(html);
      assert.deepEqual(await look(copy), shown);
    } finally {
      await copy.close();
    }
  });
});

test('images are embedded only when the page shows them; no other address is kept', async () => {
  await withViewer({}, async (viewer, page) => {
    const srcs = await page.evaluate(async () => {
      const { embedImages } = await import('./viewer/export.js');
      const root = document.createElement('div');
      root.innerHTML = '<img id="shown" src="/image/t/a.png"><img id="hidden" class="local-image-hidden" src="/image/t/b.png">'
        + '<img id="remote" src="https://example.org/c.png" srcset="https://example.org/c2.png 2x"><img id="data" src="data:image/png;base64,AA=="><img id="empty" src="">'
        + '<iframe src="https://example.org"></iframe><svg><a xlink:href="javascript:1" onmouseover="x()"></a></svg>';
      const asked = [];
      await embedImages(root, async (url) => { asked.push(url); return 'data:image/png;base64,QQ=='; });
      const src = (id) => root.querySelector(`#${id}`).getAttribute('src');
      return {
        asked: asked.map((u) => u.replace(location.origin, '')), shown: src('shown'), hidden: src('hidden'), remote: src('remote'), srcset: root.querySelector('#remote').hasAttribute('srcset'),
        data: src('data'), empty: src('empty'), frames: root.querySelectorAll('iframe').length, handlers: root.innerHTML.includes('onmouseover') || root.innerHTML.includes('javascript:'),
      };
    });
    assert.deepEqual(srcs, {
      asked: ['/image/t/a.png'], shown: 'data:image/png;base64,QQ==', hidden: '', remote: '', srcset: false,
      data: 'data:image/png;base64,AA==', empty: '', frames: 0, handlers: false,
    });
  });
});

test('a PDF, a failed load and an empty window are not exported', async () => {
  await withViewer({ get_file_path_from_window_label: '/tmp/a.pdf' }, async (viewer, page) => {
    const shown = await page.evaluate(() => window.__quilloraExport.describe());
    assert.equal(shown.kind, 'pdf');
    assert.match(shown.refused, /PDF already/);
  });
  await withViewer({ render_file_to_html: () => { throw 'Failed to stat file: gone'; } }, async (viewer, page) => {
    assert.equal(await page.evaluate(() => window.__quilloraExport.describe()), null);
  });
});

test('a long line document is laid out whole for a PDF and goes back to its window afterwards', async () => {
  const lines = 3000;
  const text = Array.from({ length: lines }, (_, i) => `line ${i + 1}`).join('\n');
  const frame = `<div class="highlight" data-line-count="${lines}"><pre><code class="language-json"></code></pre></div>`;
  const answers = {
    get_file_path_from_window_label: '/tmp/big.json',
    render_file_to_html: frame,
    get_view_lines: ({ start, count }) => Array.from({ length: Math.max(0, Math.min(lines, start + count) - start) }, (_, i) => `line ${start + i + 1}`).join('\n'),
    get_view_text: text,
  };
  await withViewer(answers, async (viewer, page) => {
    await page.waitForFunction(() => document.querySelector('#markdown-content code').textContent.length > 0);
    const whole = await page.evaluate(async () => {
      await window.__quilloraExport.beforePdf();
      const laidOut = document.querySelector('#markdown-content code').textContent.split('\n').length;
      window.__quilloraExport.afterPdf();
      return laidOut;
    });
    assert.ok(whole >= lines, `${whole} lines laid out`);
    const after = await page.evaluate(() => document.querySelector('#markdown-content code').textContent.split('\n').length);
    assert.ok(after < lines, 'back to the window of lines');
  });
});
