// The editor's side of scroll linking, in Chromium with a stand-in bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor } from './editor-harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const lines = (n) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n');
const frames = (page, n = 3) => page.evaluate((k) => new Promise((resolve) => {
  const step = () => (k-- <= 0 ? setTimeout(resolve, 0) : requestAnimationFrame(step));
  step();
}), n);
const sent = (page) => page.evaluate(() => window.__fake.calls.filter((c) => c.command === 'broadcast_scroll_sync').map((c) => c.args.payload));
// The surface's scroller; its lines (one row each here) follow the content's top padding.
const metrics = (page) => page.evaluate(() => {
  const t = document.querySelector('.cm-scroller');
  return {
    top: t.scrollTop,
    range: t.scrollHeight - t.clientHeight,
    lineHeight: document.querySelector('.cm-line').getBoundingClientRect().height,
    gap: parseFloat(getComputedStyle(document.querySelector('.cm-content')).paddingTop),
  };
});
const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) <= 1, `${what}: ${actual} vs ${expected}`);

test('sending: lines for json and yaml, fractions for everything else, one message per frame', async (t) => {
  const cases = [
    { path: '/d/a.json', kind: 'json', line: true },
    { path: '/d/a.YML', kind: 'yaml', line: true },
    { path: '/d/a.yaml', kind: 'yaml', line: true },
    { path: '/d/a.md', kind: 'markdown', line: false },
    { path: '/d/a.txt', kind: 'markdown', line: false },
  ];
  for (const c of cases) {
    await t.test(c.path, async () => {
      // JSON that stays as it is when laid out: one value per line.
      const text = c.kind === 'json' ? `[\n${Array.from({ length: 300 }, (_, i) => `  ${i}`).join(',\n')}\n]` : lines(300);
      const { page, context } = await openEditor(browser, { path: c.path, files: { [c.path]: text }, label: 'editor-me' });
      const m = await metrics(page);
      // Several moves within one task: only the last position goes out.
      await page.evaluate(({ lineHeight, gap }) => {
        const el = document.querySelector('.cm-scroller');
        el.scrollTop = gap + 10 * lineHeight;
        el.dispatchEvent(new Event('scroll'));
        el.scrollTop = Math.round(gap + 39 * lineHeight + 3);
        el.dispatchEvent(new Event('scroll'));
      }, m);
      await frames(page);
      const messages = await sent(page);
      assert.equal(messages.length, 1);
      const expected = { source: 'editor-me', file_path: c.path, kind: c.kind, line: c.line ? 40 : null, percent: c.line ? null : Math.round(m.gap + 39 * m.lineHeight + 3) / m.range };
      assert.deepEqual(messages[0], expected);
      await context.close();
    });
  }
});

test('sending stops while linking is off; the bottom sends a fraction of 1', async () => {
  const path = '/d/a.md';
  const { page, context, calls } = await openEditor(browser, { path, files: { [path]: lines(300) } });
  assert.deepEqual(await page.evaluate(() => { const b = document.getElementById('link-scroll-btn'); return [b.classList.contains('active'), b.getAttribute('aria-pressed')]; }), [true, 'true']);
  await page.click('#link-scroll-btn');
  assert.deepEqual(await page.evaluate(() => { const b = document.getElementById('link-scroll-btn'); return [b.classList.contains('active'), b.getAttribute('aria-pressed')]; }), [false, 'false']);
  assert.deepEqual((await calls('broadcast_scroll_link')).map((c) => c.args), [{ enabled: false }]);
  await page.evaluate(() => { document.querySelector('.cm-scroller').scrollTop = 500; });
  await frames(page);
  assert.equal((await sent(page)).length, 0);
  // Another window switches linking back on.
  await page.evaluate(() => window.__fake.emit('scroll-link-changed', true));
  assert.equal(await page.getAttribute('#link-scroll-btn', 'aria-pressed'), 'true');
  await page.evaluate(() => { const t = document.querySelector('.cm-scroller'); t.scrollTop = t.scrollHeight; });
  await frames(page);
  assert.equal((await sent(page)).at(-1).percent, 1);
  await context.close();
});

test('receiving: lines for any kind, fractions otherwise, and nothing is echoed back', async () => {
  const path = '/d/notes.txt';
  const { page, context } = await openEditor(browser, { path, files: { [path]: lines(400) }, label: 'editor-me' });
  const m = await metrics(page);
  const receive = async (payload) => {
    await page.evaluate((p) => window.__fake.emit('scroll-sync', p), payload);
    await frames(page);
    return (await metrics(page)).top;
  };
  const base = { source: 'markdown-file-v', file_path: path };
  near(await receive({ ...base, kind: 'txt', line: 41, percent: null }), m.gap + 40 * m.lineHeight, 'line 41');
  near(await receive({ ...base, kind: 'markdown', line: null, percent: 0.5 }), 0.5 * m.range, 'half way');
  assert.equal(await receive({ ...base, kind: 'json', line: 0, percent: null }), 0);
  const before = await receive({ ...base, kind: 'markdown', line: null, percent: 0.25 });
  // Messages that are not for this page leave it where it is.
  assert.equal(await receive({ ...base, source: 'editor-me', kind: 'markdown', percent: 0.9 }), before);
  assert.equal(await receive({ ...base, file_path: '/d/other.txt', kind: 'markdown', percent: 0.9 }), before);
  assert.equal(await receive({ ...base, file_path: '/d/./notes.txt', kind: 'markdown', percent: 0.9 }), before);
  assert.equal(await receive(null), before);
  await page.evaluate(() => window.__fake.emit('scroll-link-changed', false));
  assert.equal(await receive({ ...base, kind: 'markdown', percent: 0.9 }), before);
  // None of the applied positions was announced.
  assert.equal((await sent(page)).length, 0);
  // The reader scrolling in the same frame as an applied position is announced.
  await page.evaluate(() => window.__fake.emit('scroll-link-changed', true));
  await page.evaluate((p) => {
    window.__fake.emit('scroll-sync', p);
    const t = document.querySelector('.cm-scroller');
    t.scrollTop = t.scrollHeight;
  }, { ...base, kind: 'markdown', line: null, percent: 0.5 });
  await frames(page);
  assert.deepEqual((await sent(page)).map((p) => p.percent), [1]);
  await context.close();
});
