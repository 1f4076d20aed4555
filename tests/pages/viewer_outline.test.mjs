// The outline panel: toggled by its button and Ctrl+Shift+O for Markdown only, entries indented by
// level, a click or Enter scrolls to the heading, the section read is marked while scrolling,
// the keyboard moves through it, and its colours come from each theme's palette.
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

const filler = (n) => Array.from({ length: n }, (_, i) => `<p>filler paragraph ${i}</p>`).join('\n');
const DOC = [
  '<p>Before any heading.</p>',
  '<h1>Guide</h1>', filler(30),
  '<h2>Install</h2>', filler(30),
  '<h3>From   source</h3>', filler(30),
  '<h2></h2>', filler(30),
  '<h2>Use <code>it</code></h2>', filler(30),
  '<h4>Deep</h4>', filler(30),
].join('\n');
// title, indentation depth, aria-level
const ENTRIES = [['Guide', 0], ['Install', 1], ['From source', 2], ['Untitled heading', 1], ['Use it', 1], ['Deep', 3]];

async function withViewer(answers, fn, options = {}) {
  const viewer = await openViewer(browser, origin, { answers, ...options });
  try {
    if (answers.get_file_path_from_window_label) await waitForCall(viewer, 'start_file_watcher');
    else await waitForCall(viewer, 'get_opened_files', 10);
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

const state = (page) => page.evaluate(() => ({
  button: !document.getElementById('outline-btn').hidden,
  pressed: document.getElementById('outline-btn').getAttribute('aria-pressed'),
  panel: !!document.querySelector('.outline-panel.show') && document.getElementById('outline-panel').offsetWidth > 0,
}));
const marked = (page) => page.$$eval('.outline-item.current', (els) => els.map((e) => [e.textContent, e.getAttribute('aria-current')]));
const focused = (page) => page.evaluate(() => (document.activeElement.classList.contains('outline-item') ? document.activeElement.textContent : document.activeElement.id || document.activeElement.tagName));
const frames = (page, n = 3) => page.evaluate((k) => new Promise((resolve) => {
  const step = (left) => (left === 0 ? setTimeout(resolve, 0) : requestAnimationFrame(() => step(left - 1)));
  step(k);
}), n);
const headingOffset = (page, text) => page.evaluate((t) => {
  const view = document.querySelector('.content-wrapper');
  const h = [...document.querySelectorAll('#markdown-content :is(h1, h2, h3, h4)')].find((e) => e.textContent.replace(/\s+/g, ' ') === t);
  return Math.round(h.getBoundingClientRect().top - view.getBoundingClientRect().top);
}, text);

test('the button and Ctrl+Shift+O toggle the outline of a Markdown document; other kinds have none', async () => {
  await withViewer({ get_file_path_from_window_label: '/d/guide.md', render_file_to_html: DOC }, async (viewer, page) => {
    assert.equal(await page.getAttribute('#outline-btn', 'title'), 'Outline (Ctrl+Shift+O)');
    assert.deepEqual(await state(page), { button: true, pressed: 'false', panel: false });
    await page.keyboard.press('Control+Shift+O');
    assert.deepEqual(await state(page), { button: true, pressed: 'true', panel: true });
    const entries = await page.$$eval('.outline-item', (els) => els.map((e) => [e.textContent, e.getAttribute('aria-level'),
      Math.round(parseFloat(getComputedStyle(e).paddingLeft))]));
    const indent = entries[0][2];
    assert.deepEqual(entries, ENTRIES.map(([text, depth]) => [text, String(depth + 1), indent + depth * 14]));
    // The panel stands beside the document, which keeps its own scroll.
    const [panel, view] = await page.evaluate(() => ['#outline-panel', '.content-wrapper']
      .map((s) => document.querySelector(s).getBoundingClientRect()).map((r) => [r.left, r.right, r.top]));
    assert.ok(panel[1] <= view[0] + 1 && panel[2] === view[2], `${panel} ${view}`);
    await page.keyboard.press('Control+Shift+O');
    assert.deepEqual(await state(page), { button: true, pressed: 'false', panel: false });
    await page.click('#outline-btn');
    assert.deepEqual(await state(page), { button: true, pressed: 'true', panel: true });

    // A new rendering of the document is listed afresh.
    viewer.table.render_file_to_html = '<h2>Only</h2><h3>Two</h3>';
    await page.evaluate(() => window.refreshFile());
    await viewer.settle();
    assert.deepEqual(await page.$$eval('.outline-item', (els) => els.map((e) => e.textContent)), ['Only', 'Two']);
    viewer.table.render_file_to_html = '<p>no headings</p>';
    await page.evaluate(() => window.refreshFile());
    await viewer.settle();
    assert.equal(await page.textContent('#outline-rows'), 'No headings');

    // JSON, YAML, text and PDF in the same window: no button, no panel, the shortcut left alone;
    // the next Markdown document has it open again.
    for (const path of ['/d/data.json', '/d/conf.yaml', '/d/notes.txt', '/d/paper.pdf', '/d/back.md']) {
      await page.evaluate((p) => import('./main.js').then((m) => m.openFile(p)), path);
      await viewer.settle();
      const markdown = path.endsWith('.md');
      assert.deepEqual(await state(page), { button: markdown, pressed: String(markdown), panel: markdown }, path);
      if (markdown) continue;
      // A shown PDF's plugin takes the focus once loaded; the key is pressed in the page.
      if (path.endsWith('.pdf')) {
        await page.waitForFunction(() => document.activeElement?.tagName === 'EMBED', null, { timeout: 2000 }).catch(() => {});
        await page.evaluate(() => document.activeElement?.blur());
      }
      await page.evaluate(() => { window.__keys.length = 0; });
      await page.keyboard.press('Control+Shift+O');
      assert.deepEqual(await state(page), { button: false, pressed: 'false', panel: false }, `${path} after the shortcut`);
      assert.equal(await page.evaluate(() => window.__keys.at(-1).prevented), false, path);
    }
  });
  // A window with no document has no outline either.
  await withViewer({}, async (viewer, page) => {
    await page.keyboard.press('Control+Shift+O');
    assert.deepEqual(await state(page), { button: false, pressed: 'false', panel: false });
  });
});

test('the outline is used from the keyboard: arrows, Home, End, Enter, Escape', async () => {
  await withViewer({ get_file_path_from_window_label: '/d/guide.md', render_file_to_html: DOC }, async (viewer, page) => {
    await page.click('#markdown-content p');
    await page.keyboard.press('Control+Shift+O');
    assert.equal(await focused(page), 'Guide', 'opening puts the focus on the section read');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'From source');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), 'Install');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'Deep', 'the last entry stays');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), 'Guide', 'the first entry stays');
    // Tab leaves the list and Shift+Tab comes back to the entry last focused.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'Install');

    await page.keyboard.press('End');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await frames(page, 5);
    const offset = await headingOffset(page, 'Use it');
    assert.ok(offset >= 0 && offset <= 12, `Enter scrolled the heading to ${offset}`);
    assert.deepEqual(await marked(page), [['Use it', 'location']]);
    assert.equal(await focused(page), 'Use it', 'the focus stays in the panel');

    await page.keyboard.press('Escape');
    assert.equal((await state(page)).panel, false);
    assert.notEqual(await focused(page), 'Use it');
    // A click on the button leaves the focus with the document, where Escape gives it back;
    // from the button reached with Tab, it goes back to the button.
    await page.click('#outline-btn');
    assert.equal(await focused(page), 'Use it');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('content-wrapper')), true);
    await page.focus('#outline-btn');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'Use it');
    await page.keyboard.press('Escape');
    assert.equal(await focused(page), 'outline-btn');
  });
});

test('the section at the top of the view is marked while scrolling; a click scrolls to its heading', async () => {
  await withViewer({ get_file_path_from_window_label: '/d/guide.md', render_file_to_html: DOC }, async (viewer, page) => {
    await page.click('#outline-btn');
    assert.deepEqual(await marked(page), [['Guide', 'location']], 'before any heading is passed, the first');
    const scrollTo = async (top) => {
      await page.evaluate((t) => { document.querySelector('.content-wrapper').scrollTop = t; }, top);
      await frames(page);
    };
    // scroll so that a heading is a given distance below the view's top, the entry marked
    for (const [heading, below, entry] of [
      ['Install', 0, 'Install'],
      ['From source', 200, 'Install'],
      ['From source', -300, 'From source'],
      ['Deep', 0, 'Deep'],
      ['Guide', 0, 'Guide'],
    ]) {
      const now = await page.evaluate(() => document.querySelector('.content-wrapper').scrollTop);
      await scrollTo(now + (await headingOffset(page, heading)) - below);
      assert.deepEqual(await marked(page), [[entry, 'location']], `${heading} ${below}px below the top`);
    }

    await page.click('.outline-item:nth-child(3)');
    await frames(page, 5);
    const offset = await headingOffset(page, 'From source');
    assert.ok(offset >= 0 && offset <= 12, String(offset));
    assert.deepEqual(await marked(page), [['From source', 'location']]);
    // A list far longer than the panel: only the entries near its view are in the page, each at
    // its place; the entry marked and the one focused are within the list's view. The document is
    // long enough to be laid out lazily, in chunks.
    viewer.table.render_file_to_html = Array.from({ length: 3000 }, (_, i) => `<h2>Heading ${i}</h2>${filler(4)}`).join('');
    await page.evaluate(() => window.refreshFile());
    await viewer.settle();
    assert.equal(await page.evaluate(() => document.getElementById('markdown-content').classList.contains('lazy-blocks')), true);
    for (const n of [700, 2100]) {
      await scrollTo((await page.evaluate(() => document.querySelector('.content-wrapper').scrollTop)) + (await headingOffset(page, `Heading ${n}`)) - 40);
      assert.deepEqual(await marked(page), [[`Heading ${n - 1}`, 'location']], `Heading ${n} 40px below the top`);
    }
    const within = (selector) => page.evaluate((s) => {
      const [item, list] = [document.querySelector(s), document.getElementById('outline-list')].map((e) => e.getBoundingClientRect());
      return item.top >= list.top && item.bottom <= list.bottom;
    }, selector);
    const inPage = () => page.$$eval('.outline-item', (els) => els.map((e) => e.textContent));
    assert.ok((await inPage()).length < 80, `${(await inPage()).length} entries in the page`);
    await scrollTo(1e9);
    assert.match((await marked(page))[0][0], /^Heading 29\d\d$/);
    assert.equal(await within('.outline-item.current'), true);
    await page.focus('.outline-item.current');
    await page.keyboard.press('Home');
    assert.equal(await focused(page), 'Heading 0');
    assert.equal(await within('.outline-item:focus'), true);
    await page.keyboard.press('PageDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'Heading 11');
    // Scrolling the list by hand brings in the entries it reaches, in reading order.
    await page.evaluate(() => { document.getElementById('outline-list').scrollTop = 1500 * 26; });
    await frames(page);
    const shownNow = await inPage();
    assert.ok(shownNow.includes('Heading 1500') && shownNow.includes('Heading 11') && shownNow.length < 80, String(shownNow));
    const numbers = shownNow.map((t) => Number(t.split(' ')[1]));
    assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b));
    await page.click('.outline-item[aria-posinset="1506"]');
    await frames(page, 5);
    const far = await headingOffset(page, 'Heading 1505');
    assert.ok(far >= 0 && far <= 12, String(far));
    assert.deepEqual(await marked(page), [['Heading 1505', 'location']]);
  });
});

test('the panel takes its colours from the palette in all four themes', async () => {
  for (const [theme, colorScheme] of [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'dark']]) {
    const answers = { get_file_path_from_window_label: '/d/guide.md', render_file_to_html: DOC, get_preferences: () => ({ theme }) };
    await withViewer(answers, async (viewer, page) => {
      await page.click('#outline-btn');
      const look = await page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        const probe = document.createElement('div');
        document.body.append(probe);
        const resolve = (name) => {
          probe.style.color = root.getPropertyValue(name);
          return getComputedStyle(probe).color;
        };
        const panel = getComputedStyle(document.getElementById('outline-panel'));
        const current = getComputedStyle(document.querySelector('.outline-item.current'));
        const plain = getComputedStyle(document.querySelector('.outline-item:not(.current)'));
        return {
          panel: [panel.backgroundColor, panel.borderRightColor],
          current: [current.color, current.borderLeftColor, current.backgroundColor],
          plain: plain.color,
          want: {
            panel: [resolve('--toolbar-bg'), resolve('--toolbar-border')],
            current: [resolve('--text-color'), resolve('--link-color'), resolve('--button-hover-bg')],
            plain: resolve('--text-color'),
          },
        };
      });
      const { want, ...got } = look;
      assert.deepEqual(got, want, theme);
    }, { colorScheme });
  }
});
