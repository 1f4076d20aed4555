// Viewer stylesheet: theme variables under each theme and colour scheme, the overlays' stacking,
// narrow windows, PDF and print layout, tables, and token colours in code.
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

const sp = (cls, text) => `<span class="${cls}">${text}</span>`;
const DOC = `<h1>Title</h1>
<table><thead><tr><th>a</th><th>${'wide '.repeat(5)}</th></tr></thead><tbody>
${Array.from({ length: 4 }, (_, i) => `<tr><td>${i}</td><td><code>${'x'.repeat(400)}</code></td></tr>`).join('')}</tbody></table>
<div class="highlight"><pre><code class="language-json">${sp('meta structure dictionary key json', sp('string quoted double json', '&quot;k&quot;'))}: ${
  sp('string quoted double json', '&quot;v&quot;')}, ${sp('constant numeric json', '1')}</code></pre></div>
<div class="highlight"><pre><code class="language-c">${sp('source c', 'int x; ' + sp('k', 'kw') + sp('c1', '// c'))}</code></pre></div>`;

async function withLook({ theme, scheme = 'light', width = 1000, path = '/d/x.md' }, fn) {
  const viewer = await openViewer(browser, origin, {
    colorScheme: scheme,
    viewport: { width, height: 700 },
    answers: { get_preferences: () => ({ theme, window_width: 900, window_height: 800 }), get_file_path_from_window_label: path, render_file_to_html: DOC },
  });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await fn(viewer.page);
  } finally {
    await viewer.close();
  }
}

const vars = (page) => page.evaluate(() => {
  const s = getComputedStyle(document.documentElement);
  return ['--bg-color', '--text-color', '--toolbar-bg', '--kbd-border', '--json-key', '--json-punct'].map((v) => s.getPropertyValue(v).trim());
});
const color = (page, selector, prop = 'color') => page.$eval(selector, (el, p) => getComputedStyle(el)[p], prop);

test('each theme sets its variables; system follows the colour scheme, its code colours included', async () => {
  const cases = [
    ['light', 'light', ['#ffffff', '#24292e', '#f6f8fa', '#d1d5da', '#a626a4', '#636c76'], 'rgba(246, 248, 250, 0.8)'],
    ['light', 'dark', ['#ffffff', '#24292e', '#f6f8fa', '#d1d5da', '#a626a4', '#636c76'], 'rgba(246, 248, 250, 0.8)'],
    ['dark', 'light', ['#0d1117', '#c9d1d9', '#161b22', '#30363d', '#c678dd', '#7d8590'], 'rgba(22, 27, 34, 0.8)'],
    ['drac', 'light', ['#282a36', '#f8f8f2', '#21222c', '#6272a4', '#bd93f9', '#9aa0c0'], 'rgba(22, 27, 34, 0.8)'],
    ['system', 'light', ['#ffffff', '#24292e', '#f6f8fa', '#d1d5da', '#a626a4', '#636c76'], 'rgba(246, 248, 250, 0.8)'],
    ['system', 'dark', ['#0d1117', '#c9d1d9', '#161b22', '#30363d', '#c678dd', '#7d8590'], 'rgba(22, 27, 34, 0.8)'],
    ['no-such-theme', 'dark', ['#ffffff', '#24292e', '#f6f8fa', '#d1d5da', '#a626a4', '#636c76'], 'rgba(246, 248, 250, 0.8)'],
  ];
  for (const [theme, scheme, expected, toolbar] of cases) {
    await withLook({ theme, scheme }, async (page) => {
      assert.deepEqual(await vars(page), expected, `${theme} under ${scheme}`);
      assert.equal(await color(page, '.toolbar', 'backgroundColor'), toolbar, `${theme} toolbar`);
      // The JSON view: text colour for the code, key and value colours from the variables.
      const k = await color(page, '.meta.structure.dictionary.key.json .string');
      const v = await color(page, 'code.language-json > .string');
      assert.notEqual(k, v);
    });
  }
});

test('system re-colours at once when the colour scheme changes', async () => {
  await withLook({ theme: 'system' }, async (page) => {
    assert.equal(await color(page, 'body', 'backgroundColor'), 'rgb(255, 255, 255)');
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await color(page, 'body', 'backgroundColor'), 'rgb(13, 17, 23)');
    assert.equal(await color(page, 'code.language-json > .string'), 'rgb(152, 195, 121)', 'the dark JSON string colour');
  });
});

test('layout: overlays stack, narrow windows, wide tables, PDF mode and print', async () => {
  await withLook({ theme: 'light' }, async (page) => {
    await page.click('#theme-btn');
    await page.click('#find-btn');
    const z = await page.evaluate(() => [getComputedStyle(document.querySelector('.find-overlay')).zIndex,
      getComputedStyle(document.querySelector('.theme-menu')).zIndex].map(Number));
    assert.ok(z[0] > z[1], `${z}`);
    // Alternate rows, and a table that scrolls by itself while the page does not.
    assert.equal(await color(page, 'tbody tr:nth-child(2)', 'backgroundColor'), 'rgb(246, 248, 250)');
    assert.equal(await color(page, 'tbody tr:nth-child(1)', 'backgroundColor'), 'rgb(255, 255, 255)');
    assert.deepEqual(await page.evaluate(() => {
      const t = document.querySelector('table');
      const w = document.querySelector('.content-wrapper');
      return [t.scrollWidth > t.clientWidth, w.scrollWidth > w.clientWidth];
    }), [true, false]);
    // Short token classes match whole class lists only: C's "source c" span is not a comment.
    assert.equal(await page.$eval('.source.c', (el) => getComputedStyle(el).fontStyle), 'normal');
    assert.equal(await page.$eval('.language-c [class="c1"]', (el) => getComputedStyle(el).fontStyle), 'italic');
    assert.equal(await page.$eval('.language-c [class="k"]', (el) => getComputedStyle(el).fontWeight), '700');

    await page.emulateMedia({ media: 'print' });
    assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.querySelector('.toolbar')).display,
      getComputedStyle(document.querySelector('.theme-menu')).display, getComputedStyle(document.body).overflow,
      getComputedStyle(document.querySelector('.content-wrapper')).overflowY]), ['none', 'none', 'visible', 'visible']);
  });
  await withLook({ theme: 'light', width: 700 }, async (page) => {
    assert.equal(await color(page, '.content-wrapper', 'padding'), '16px');
    assert.equal(await color(page, '.toolbar-btn', 'fontSize'), '12px');
  });
  await withLook({ theme: 'light', path: '/d/x.pdf' }, async (page) => {
    assert.deepEqual(await page.evaluate(() => {
      const w = document.querySelector('.content-wrapper').getBoundingClientRect();
      const e = document.querySelector('embed.pdf-embed').getBoundingClientRect();
      const t = document.querySelector('.toolbar').getBoundingClientRect();
      return [getComputedStyle(document.querySelector('.content-wrapper')).overflowY, e.top === t.bottom, e.height === w.height,
        e.width === innerWidth, e.bottom === innerHeight];
    }), ['hidden', true, true, true, true]);
  });
});

test('a picture shows the source of the window theme’s colour scheme, whatever the desktop’s', async () => {
  const square = (fill) => `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="${fill}"/></svg>`)}`;
  const doc = `<picture>
<source media="(prefers-color-scheme: dark)" srcset="${square('black')}">
<source media="(prefers-color-scheme: light) and (min-width: 1px)" srcset="${square('white')}">
<img src="${square('red')}" alt="logo">
</picture>`;
  // theme, desktop scheme, the source shown
  const CASES = [['dark', 'light', 'black'], ['drac', 'light', 'black'], ['light', 'dark', 'white'], ['system', 'dark', 'black'], ['system', 'light', 'white']];
  for (const [theme, scheme, shown] of CASES) {
    const viewer = await openViewer(browser, origin, {
      colorScheme: scheme,
      answers: { get_preferences: () => ({ theme, window_width: 900, window_height: 800 }), get_file_path_from_window_label: '/d/p.md', render_file_to_html: doc },
    });
    try {
      await waitForCall(viewer, 'start_file_watcher');
      const fill = () => viewer.page.waitForFunction((want) => {
        const img = document.querySelector('#markdown-content picture img');
        return img.complete && decodeURIComponent(img.currentSrc).includes(`fill="${want}"`);
      }, shown, { timeout: 5000 });
      await fill();
      if (theme === 'light') {
        // Another theme chosen: the picture follows at once; the conditions as written are kept.
        await viewer.page.click('#theme-btn');
        await viewer.page.click('.theme-option[data-theme="dark"]');
        await viewer.page.waitForFunction(() => decodeURIComponent(document.querySelector('#markdown-content picture img').currentSrc).includes('fill="black"'));
        assert.equal(await viewer.page.$eval('source', (s) => s.dataset.media), '(prefers-color-scheme: dark)');
      }
    } finally {
      await viewer.close();
    }
  }
});
