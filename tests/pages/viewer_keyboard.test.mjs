// The viewer from the keyboard: the document holds the focus from the start and after every
// toolbar button, menus open under their buttons and answer the arrows, Escape gives the focus
// back, the find field keeps its own editing keys, and Select All takes the document only.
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

const DOC = '/tmp/doc.md';
const TALL = `<h1 id="top">Top</h1>${'<p>A paragraph of the document, long enough to read.</p>'.repeat(200)}<h2>End</h2>`;

async function withViewer(answers, fn) {
  const viewer = await openViewer(browser, origin, {
    answers: { get_file_path_from_window_label: DOC, render_file_to_html: TALL, ...answers },
  });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.settle();
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

// The focused element, named as the tests speak of it.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return 'nothing';
  if (el.classList.contains('content-wrapper')) return 'document';
  return el.id || el.dataset.theme || el.className;
});
const scrollTop = (page) => page.evaluate(() => document.querySelector('.content-wrapper').scrollTop);

test('the document holds the keyboard from the start and after each toolbar button', async () => {
  await withViewer({}, async (viewer, page) => {
    assert.equal(await focused(page), 'document');
    await page.keyboard.press('PageDown');
    await page.waitForFunction(() => document.querySelector('.content-wrapper').scrollTop > 0);
    await page.keyboard.press('Home');
    await page.waitForFunction(() => document.querySelector('.content-wrapper').scrollTop === 0);

    // A click on a button, and a key press on one reached with Tab, leave the next Space to the
    // document: the open dialog (cancelled here) is asked for once only.
    await page.click('#open-btn');
    await viewer.settle();
    assert.equal(await focused(page), 'document');
    await page.focus('#refresh-btn');
    await page.keyboard.press('Enter');
    await viewer.settle();
    assert.equal(await focused(page), 'document');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.querySelector('.content-wrapper').scrollTop > 0);
    assert.equal((await viewer.commands('open_file_dialog')).length, 1);
    for (const id of ['#find-btn', '#outline-btn', '#theme-btn']) {
      await page.click(id);
      await page.keyboard.press('Escape');
      await viewer.settle();
      assert.equal(await focused(page), 'document', `Escape after ${id}`);
    }
    const before = await scrollTop(page);
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction((b) => document.querySelector('.content-wrapper').scrollTop > b, before);
  });
});

test('Tab goes through the toolbar in its visible order to the document, each control named and ringed', async () => {
  await withViewer({}, async (viewer, page) => {
    await page.focus('#open-btn');
    const stops = [];
    for (let i = 0; i < 7; i++) {
      if (i > 0) await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => {
        const el = document.activeElement;
        const name = el.getAttribute('aria-label') || el.textContent.trim();
        return { at: el.classList.contains('content-wrapper') ? 'document' : el.id, name, ring: getComputedStyle(el).outlineStyle };
      }));
    }
    assert.deepEqual(stops.map((s) => s.at), ['open-btn', 'refresh-btn', 'theme-btn', 'outline-btn', 'find-btn', 'edit-btn', 'document']);
    for (const { at, name, ring } of stops) {
      assert.ok(name.length > 1, `${at} has a name`);
      assert.equal(ring, 'solid', `${at} shows that it has the keyboard`);
    }
  });
});

test('the theme menu opens under its button and works with arrows, Enter and Escape', async () => {
  await withViewer({}, async (viewer, page) => {
    await page.keyboard.press('Control+t');
    const place = await page.evaluate(() => {
      const button = document.getElementById('theme-btn').getBoundingClientRect();
      const menu = document.getElementById('theme-menu').getBoundingClientRect();
      return { dx: Math.abs(menu.left - button.left), below: menu.top >= button.bottom - 1 && menu.top - button.bottom <= 16 };
    });
    assert.ok(place.dx <= 2 && place.below, JSON.stringify(place));
    assert.equal(await focused(page), 'system', 'the chosen theme has the focus');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'drac');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'light', 'the arrows go round');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'system');
    await page.keyboard.press('Control+t');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await viewer.settle();
    assert.equal(await page.getAttribute('html', 'data-theme'), 'drac');
    assert.equal(await page.evaluate(() => document.getElementById('theme-menu').classList.contains('show')), false);
    assert.equal(await focused(page), 'document');
    assert.equal(await page.getAttribute('.theme-option[data-theme="drac"]', 'aria-checked'), 'true');
    await page.keyboard.press('Control+t');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'drac', 'Escape chooses nothing');
    assert.equal(await focused(page), 'document');
  });
});

test('the find field keeps Select All and Undo to itself; Escape gives the focus back', async () => {
  await withViewer({}, async (viewer, page) => {
    await page.keyboard.press('Control+f');
    await page.keyboard.type('para');
    await page.keyboard.press('Control+a');
    assert.deepEqual(await page.evaluate(() => {
      const input = document.getElementById('find-input');
      return [input.selectionStart, input.selectionEnd, document.activeElement === input];
    }), [0, 4, true]);
    await page.keyboard.type('doc');
    assert.equal(await page.inputValue('#find-input'), 'doc');
    await page.keyboard.press('Control+z');
    assert.equal(await page.inputValue('#find-input'), 'para');
    await page.keyboard.press('Escape');
    assert.equal(await focused(page), 'document');
    await page.keyboard.press('End');
    await page.waitForFunction(() => {
      const view = document.querySelector('.content-wrapper');
      return view.scrollTop + view.clientHeight >= view.scrollHeight - 1;
    });
  });
});

test('the find field keeps both redo keys to itself', async () => {
  for (const redo of ['Control+Shift+Z', 'Control+y']) {
    await withViewer({}, async (viewer, page) => {
      await page.keyboard.press('Control+f');
      await page.keyboard.type('para');
      await page.keyboard.press('Control+z');
      assert.equal(await page.inputValue('#find-input'), '', `undone before ${redo}`);
      await page.keyboard.press(redo);
      assert.equal(await page.inputValue('#find-input'), 'para', `${redo} redoes in the field`);
      assert.equal(await page.evaluate(() => window.__keys.at(-1).prevented), false, `the page leaves ${redo} to the field`);
    });
  }
});

test('Select All and Copy take the document only, with the overlays open', async () => {
  await withViewer({}, async (viewer, page) => {
    await page.keyboard.press('Control+f');
    await page.keyboard.type('para');
    await page.keyboard.press('Escape');
    await page.click('#outline-btn');
    await page.click('#find-btn');
    await page.click('.content-wrapper', { position: { x: 200, y: 200 } });
    for (const selectAll of [() => page.keyboard.press('Control+a'), () => viewer.emit('menu-edit', 'select-all')]) {
      await page.evaluate(() => window.getSelection().removeAllRanges());
      await selectAll();
      const text = await page.evaluate(() => String(window.getSelection()));
      assert.match(text, /^Top\s/);
      assert.match(text, /End\s*$/);
      for (const control of ['Open', 'Theme', 'Outline', 'Find', 'Edit']) assert.ok(!text.includes(control), control);
    }
  });
});
