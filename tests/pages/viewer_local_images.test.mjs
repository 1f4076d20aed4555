// The local-images bar: when it shows and what it says, "Show" and "Always", images that fail
// showing their alternative text, and nothing loaded before the reader allows it.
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

// A 1x1 PNG that the test server does not need to serve.
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const img = (target, alt) => `<img src="" data-target="${target}" alt="${alt}" />`;
const README = `<h1>Readme</h1><p>${img('img/shot.png', 'shot')} ${img('diagram.svg', 'diagram')}</p>`
  + `<p>${img('missing.png', 'gone')} ${img('#fig', 'fragment')}</p><p><a href="#" data-target="guide.md">guide</a></p>`;
const GRANT = { token: 't', images: { 'img/shot.png': PIXEL, 'diagram.svg': '/no-such-image.svg', 'missing.png': null } };

async function withDoc(path, answers, fn) {
  const viewer = await openViewer(browser, origin, {
    answers: { get_file_path_from_window_label: path, render_file_to_html: README, allow_local_images: GRANT,
      get_local_images_always: false, set_local_images_always: null, ...answers },
  });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.settle();
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

const barState = (page) => page.evaluate(() => {
  const bar = document.getElementById('local-images-bar');
  const below = bar?.previousElementSibling?.classList.contains('toolbar');
  return { visible: !!bar && !bar.hidden && bar.offsetHeight > 0, text: bar?.textContent, belowToolbar: below };
});

const images = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#markdown-content img')).map((i) => ({
  target: i.dataset.target,
  src: i.getAttribute('src'),
  shown: i.offsetWidth > 0 && i.complete && i.naturalWidth > 0,
  alt: i.nextElementSibling?.classList.contains('local-image-alt') ? i.nextElementSibling.textContent : null,
})));

test('a Markdown document with local images shows the bar and loads nothing until Show', async () => {
  await withDoc('/docs/README.md', {}, async (viewer, page) => {
    assert.deepEqual(await barState(page), {
      visible: true, text: 'This document refers to 3 local imagesShowAlways', belowToolbar: true,
    });
    assert.equal((await viewer.commands('allow_local_images')).length, 0);
    // Until then each stands as its alternative text (no broken-image icon).
    assert.deepEqual((await images(page)).map((i) => [i.src, i.alt]),
      [['', 'shot'], ['', 'diagram'], ['', 'gone'], ['', null]]);

    await page.click('#local-images-show');
    await viewer.settle();
    await page.waitForFunction(() => document.querySelectorAll('.local-image-alt').length === 2);
    assert.deepEqual(await viewer.commands('allow_local_images').then((c) => c.map((x) => x.args)), [{ path: '/docs/README.md', theme: 'system' }]);
    assert.equal((await barState(page)).visible, false);
    assert.deepEqual(await images(page), [
      { target: 'img/shot.png', src: PIXEL, shown: true, alt: null },
      // Refused when served: the alternative text, not a broken-image icon.
      { target: 'diagram.svg', src: '/no-such-image.svg', shown: false, alt: 'diagram' },
      { target: 'missing.png', src: '', shown: false, alt: 'gone' },
      { target: '#fig', src: '', shown: false, alt: null },
    ]);
    assert.equal((await viewer.commands('set_local_images_always')).length, 0);

    // "Show" holds for this document through a refresh: its images load again under a new grant.
    await viewer.emit('file-changed', null);
    await page.click('#refresh-btn');
    await viewer.settle();
    assert.equal((await viewer.commands('allow_local_images')).length, 2);
    assert.equal((await barState(page)).visible, false);
  });
});

test('Always is remembered and later documents load their images without the bar', async () => {
  await withDoc('/docs/README.md', {}, async (viewer, page) => {
    await page.click('#local-images-always');
    await viewer.settle();
    assert.deepEqual((await viewer.commands('set_local_images_always')).map((c) => c.args), [{ always: true }]);
    assert.equal((await viewer.commands('allow_local_images')).length, 1);
  });
  await withDoc('/docs/README.md', { get_local_images_always: true }, async (viewer, page) => {
    assert.equal((await barState(page)).visible, false);
    assert.equal((await viewer.commands('allow_local_images')).length, 1);
    await page.waitForFunction(() => document.querySelector('img[data-target="img/shot.png"]').naturalWidth > 0);
  });
});

test('the bar counts one image in the singular and stays hidden where it has nothing to offer', async () => {
  await withDoc('/docs/one.md', { render_file_to_html: `<p>${img('a.png', 'a')}</p>` }, async (viewer, page) => {
    assert.equal((await barState(page)).text, 'This document refers to 1 local imageShowAlways');
  });
  const cases = [
    ['/docs/none.md', '<p>No pictures, only <img src="https://example.com/x.png" alt="remote"></p>'],
    ['/docs/only-fragment.md', `<p>${img('#top', 'x')}</p>`],
    ['/docs/data.json', `<div class="highlight">${img('a.png', 'a')}</div>`],
    ['/docs/notes.txt', `<div class="markdown-body"><pre class="plain-text">${img('a.png', 'a')}</pre></div>`],
    ['/docs/paper.pdf', ''],
  ];
  for (const [path, html] of cases) {
    await withDoc(path, { render_file_to_html: html }, async (viewer, page) => {
      assert.equal((await barState(page)).visible, false, path);
      assert.equal((await viewer.commands('get_local_images_always')).length, 0, path);
      assert.equal((await viewer.commands('allow_local_images')).length, 0, path);
    });
  }
});
