// GitHub's constructs in the real program: a README's front matter as a table that the outline
// leaves out, the five alerts, emoji in a heading and the anchor GitHub gives it, a bare URL
// linked, task items without bullets, the link mark beside a heading (its click an ordinary
// jump), and an npm command page's front matter.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fixtures, launch, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const file = path.join(fixtures, 'viewer', 'github.md');
const NPM_PAGE = '/usr/lib/node_modules/npm/docs/content/commands/npm-install.md';

// The view's top and where an element stands below it, once the view has held still.
const landing = (page, expression) => page.evaluate(`new Promise((resolve) => {
  const view = document.querySelector('.content-wrapper');
  let last = -1;
  let still = 0;
  const tick = () => {
    still = Math.abs(view.scrollTop - last) < 1 ? still + 1 : 0;
    last = view.scrollTop;
    if (still < 5) { requestAnimationFrame(tick); return; }
    const element = ${expression};
    resolve({ offset: Math.round(element.getBoundingClientRect().top - view.getBoundingClientRect().top), top: view.scrollTop });
  };
  requestAnimationFrame(tick);
})`);

const mouse = async (page, type, { x, y }) => {
  await page.send('Input.dispatchMouseEvent', { type, x, y, button: type === 'mouseMoved' ? 'none' : 'left', clickCount: 1 });
};

test('a README written for GitHub shows as GitHub shows it', async () => {
  const app = await launch([file], { cwd: path.dirname(file) });
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content .markdown-alert')`), { what: 'the README' });
    const seen = await page.evaluate(`(() => {
      const content = document.getElementById('markdown-content');
      return {
        first: content.firstElementChild.matches('table.front-matter'),
        keys: [...content.querySelectorAll('table.front-matter > tbody > tr > th')].map((th) => th.textContent),
        alerts: [...content.querySelectorAll('.markdown-alert .markdown-alert-title')].map((t) => t.textContent),
        heading: content.querySelector('h1').textContent,
        bare: [...content.querySelectorAll('a')].filter((a) => a.textContent.startsWith('https://example.com/')).length,
        bullets: [...content.querySelectorAll('li.task-list-item')].map((li) => getComputedStyle(li).listStyleType),
      };
    })()`);
    assert.deepEqual(seen, {
      first: true, keys: ['title', 'tags', 'authors'], alerts: ['Note', 'Tip', 'Important', 'Warning', 'Caution'],
      heading: "\u{1F680} What's new", bare: 1, bullets: ['none', 'none'],
    });

    // The outline lists the document's headings and nothing of its front matter.
    await page.evaluate(`document.getElementById('outline-btn').click()`);
    await waitFor(() => page.evaluate(`document.querySelectorAll('#outline-rows .outline-item').length > 0`), { what: 'the outline' });
    const entries = await page.evaluate(`[...document.querySelectorAll('#outline-rows .outline-item')].map((e) => e.textContent.trim())`);
    assert.equal(entries[0], "\u{1F680} What's new");
    assert.ok(!entries.some((e) => /title|Release notes/.test(e)), JSON.stringify(entries));
    await page.evaluate(`document.getElementById('outline-btn').click()`);

    // The heading's anchor is GitHub's, emoji dropped: a link to it jumps there.
    const link = await page.evaluate(`(() => { const a = document.querySelector('#markdown-content a[data-target="#-whats-new"]');
      a.scrollIntoView({ block: 'center' }); const r = a.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
    await mouse(page, 'mousePressed', link);
    await mouse(page, 'mouseReleased', link);
    const jumped = await landing(page, `document.querySelector('#markdown-content h1')`);
    assert.ok(jumped.offset >= 0 && jumped.offset <= 12, `link: ${JSON.stringify(jumped)}`);

    // The link mark beside a heading further down: it shows under the pointer, its click jumps.
    const target = `document.querySelectorAll('#markdown-content h2')[1]`;
    const spot = await page.evaluate(`new Promise((resolve) => { const h = ${target}; h.scrollIntoView({ block: 'center' });
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const r = h.getBoundingClientRect(); resolve({ x: r.left + 20, y: r.top + r.height / 2 }); })); })`);
    await mouse(page, 'mouseMoved', spot);
    await waitFor(() => page.evaluate(`!document.querySelector('.heading-mark').hidden`), { what: 'the link mark' });
    const mark = await page.evaluate(`(() => { const r = document.querySelector('.heading-mark').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
    assert.ok(mark.x < spot.x - 20 && Math.abs(mark.y - spot.y) < 20, JSON.stringify({ mark, spot }));
    const url = await page.evaluate('location.href');
    await mouse(page, 'mouseMoved', mark);
    await mouse(page, 'mousePressed', mark);
    await mouse(page, 'mouseReleased', mark);
    const marked = await landing(page, target);
    assert.ok(marked.offset >= 0 && marked.offset <= 12, `mark: ${JSON.stringify(marked)}`);
    assert.equal(await page.evaluate('location.href'), url);

    // An npm command page: its front matter is a table, not a heading.
    if (fs.existsSync(NPM_PAGE)) {
      await page.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(NPM_PAGE)}))`);
      await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content table.front-matter')`), { what: 'the npm page' });
      assert.deepEqual(await page.evaluate(`(() => { const c = document.getElementById('markdown-content');
        return [c.querySelector('table.front-matter td').textContent, c.querySelector('h1, h2, h3').textContent]; })()`), ['npm-install', 'Synopsis']);
    }
  } finally {
    await app.close();
  }
});
