// Viewer page: JSON and YAML shown as written or in their canonical form, the choice made per kind
// with the toolbar's form button or Ctrl+U and kept by the program, and the bar over a YAML
// document that does not read.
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

const block = (language, text, attributes = '') =>
  `<div class="highlight"${attributes}><pre><code class="language-${language}">${text}</code></pre></div>`;

// A backend that renders each form recognisably and keeps the choices made.
function backend(path, { chosen = { json: false, yaml: false }, problem = null, windowed = false } = {}) {
  const kept = { ...chosen };
  return {
    kept,
    answers: {
      get_file_path_from_window_label: path,
      get_canonical_views: () => ({ ...kept }),
      set_canonical_view: ({ kind, canonical }) => { kept[kind] = canonical; return null; },
      render_file_to_html: ({ canonical }) => {
        const language = path.endsWith('.json') ? 'json' : 'yaml';
        const attributes = (problem && !canonical ? ` data-parse-error="${problem}"` : '') +
          (windowed ? ' data-line-count="3"' : '');
        if (problem && canonical) throw `Invalid YAML: ${problem}`;
        return block(language, windowed ? '' : (canonical ? 'canonical form' : 'as written'), attributes);
      },
      get_view_lines: ({ canonical }) => (canonical ? 'canonical\nform\nlines' : 'written\nform\nlines'),
    },
  };
}

async function withViewer(answers, fn) {
  const viewer = await openViewer(browser, origin, { answers });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.settle();
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

const shownText = (page) => page.evaluate(() => document.querySelector('#markdown-content pre').textContent);
const button = (page) => page.evaluate(() => {
  const b = document.getElementById('form-btn');
  return { hidden: b.hidden, pressed: b.getAttribute('aria-pressed') };
});
const renders = async (viewer) => (await viewer.commands('render_file_to_html')).map((c) => Boolean(c.args.canonical));

test('a JSON document is shown as written first and in its canonical form after the toggle, both ways kept', async () => {
  const { answers, kept } = backend('/d/package.json');
  await withViewer(answers, async (viewer, page) => {
    assert.equal(await shownText(page), 'as written');
    assert.deepEqual(await button(page), { hidden: false, pressed: 'false' });
    await page.click('#form-btn');
    await viewer.settle();
    assert.equal(await shownText(page), 'canonical form');
    assert.deepEqual(await button(page), { hidden: false, pressed: 'true' });
    assert.deepEqual(kept, { json: true, yaml: false });
    await page.keyboard.press('Control+u');
    await viewer.settle();
    assert.equal(await shownText(page), 'as written');
    assert.deepEqual(kept, { json: false, yaml: false });
    assert.deepEqual(await renders(viewer), [false, true, false]);
    // A refresh asks for the form chosen.
    await page.click('#form-btn');
    await viewer.settle();
    await page.evaluate(() => window.refreshFile());
    await viewer.settle();
    assert.deepEqual((await renders(viewer)).slice(-2), [true, true]);
  });
});

test('the form chosen for a kind is the first one a new window asks for, and only for that kind', async () => {
  const yaml = backend('/d/deploy.yaml', { chosen: { json: false, yaml: true } });
  await withViewer(yaml.answers, async (viewer, page) => {
    assert.deepEqual(await renders(viewer), [true]);
    assert.equal(await shownText(page), 'canonical form');
    assert.deepEqual(await button(page), { hidden: false, pressed: 'true' });
  });
  const json = backend('/d/a.json', { chosen: { json: false, yaml: true } });
  await withViewer(json.answers, async (viewer) => {
    assert.deepEqual(await renders(viewer), [false]);
  });
});

test('documents without a canonical form have no form button and ignore Ctrl+U', async () => {
  for (const path of ['/d/notes.md', '/d/notes.txt']) {
    const { answers, kept } = backend(path);
    answers.render_file_to_html = () => '<p>text</p>';
    await withViewer(answers, async (viewer, page) => {
      assert.equal((await button(page)).hidden, true, path);
      await page.keyboard.press('Control+u');
      await viewer.settle();
      assert.equal((await viewer.commands('set_canonical_view')).length, 0, path);
      assert.equal((await viewer.commands('render_file_to_html')).length, 1, path);
      assert.deepEqual(kept, { json: false, yaml: false });
    });
  }
});

test('a YAML document that does not read is shown with the parser\u2019s message and position in a bar above it', async () => {
  const message = 'Invalid YAML: wrongly indented flow sequence at line 2 column 1';
  const { answers } = backend('/d/broken.yaml', { problem: message });
  await withViewer(answers, async (viewer, page) => {
    const bar = () => page.evaluate(() => {
      const b = document.getElementById('parse-problem');
      return { hidden: b.hidden, role: b.getAttribute('role'), text: b.textContent.trim(), visible: b.offsetHeight > 0 };
    });
    assert.deepEqual(await bar(), { hidden: false, role: 'alert', text: message, visible: true });
    assert.equal(await shownText(page), 'as written');
    // Its canonical form cannot be made: the error block says why, and the bar goes.
    await page.click('#form-btn');
    await viewer.settle();
    assert.equal((await bar()).hidden, true);
    assert.match(await shownText(page), /Invalid YAML: /);
    // Back to the text as written, the bar is back.
    await page.click('#form-btn');
    await viewer.settle();
    assert.deepEqual(await bar(), { hidden: false, role: 'alert', text: message, visible: true });
  });
  const good = backend('/d/good.yaml');
  await withViewer(good.answers, async (viewer, page) => {
    assert.equal(await page.evaluate(() => document.getElementById('parse-problem').hidden), true);
  });
});

test('a windowed view asks for the lines of the form it shows, also when both forms have as many lines', async () => {
  const { answers } = backend('/d/long.json', { windowed: true });
  await withViewer(answers, async (viewer, page) => {
    await page.waitForFunction(() => document.querySelector('pre > code').textContent.includes('lines'));
    assert.match(await shownText(page), /written/);
    await page.click('#form-btn');
    await viewer.settle();
    await page.waitForFunction(() => document.querySelector('pre > code').textContent.includes('canonical'));
    const asked = (await viewer.commands('get_view_lines')).map((c) => Boolean(c.args.canonical));
    assert.equal(asked[0], false);
    assert.equal(asked.at(-1), true);
  });
});
