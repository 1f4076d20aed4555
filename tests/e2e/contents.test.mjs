// Jumps within a page and the outline in the real program, on a README with a table of contents
// written for GitHub (repeated headings, punctuation, letters outside ASCII) and footnotes: where
// each click scrolls, that the address stays, that a second viewer of the file follows the jump,
// and the outline from the keyboard.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fixtures, launch, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const dir = path.join(fixtures, 'contents');
const file = path.join(dir, 'README.md');
const TITLE = 'Quillora - README.md';

// Brings the first element the selector finds into view and clicks its middle, as the mouse would.
async function click(page, selector) {
  await waitFor(() => page.evaluate(`!!document.querySelector(${JSON.stringify(selector)})`), { what: selector });
  const box = await page.evaluate(`new Promise((resolve) => {
    const element = document.querySelector(${JSON.stringify(selector)});
    element.scrollIntoView({ block: 'center' });
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const r = element.getBoundingClientRect();
      resolve({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
    }));
  })`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }
}

// Where an element stands below the view's top once the view has held still for a few frames.
const landing = (page, expression) => page.evaluate(`new Promise((resolve) => {
  const view = document.querySelector('.content-wrapper');
  let last = -1;
  let still = 0;
  const tick = () => {
    still = Math.abs(view.scrollTop - last) < 1 ? still + 1 : 0;
    last = view.scrollTop;
    if (still < 5) { requestAnimationFrame(tick); return; }
    const element = ${expression};
    resolve({ offset: Math.round(element.getBoundingClientRect().top - view.getBoundingClientRect().top),
      atEnd: view.scrollTop >= view.scrollHeight - view.clientHeight - 1, top: view.scrollTop });
  };
  requestAnimationFrame(tick);
})`);

const heading = (text, nth = 0) => `[...document.querySelectorAll('#markdown-content :is(h1, h2, h3)')].filter((h) => h.textContent === ${JSON.stringify(text)})[${nth}]`;
const linkTo = (fragment) => `#markdown-content a[data-target="#${fragment}"]`;

test('table-of-contents links and footnotes scroll within the page; a second viewer follows', async () => {
  const app = await launch([file], { cwd: dir });
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1') && !!document.querySelector('#markdown-content a[data-target]')`),
      { what: 'the README with its link targets' });
    await waitFor(() => app.windowTitles().includes(TITLE), { what: 'the shown window' });
    const url = await page.evaluate('location.href');
    // A second viewer of the file, which follows this one's scrolling.
    await page.evaluate(`window.quillora.invoke('create_new_window_command', {})`);
    const second = await app.page((label) => label && /^markdown-[0-9a-f]{8}-/.test(label));
    await waitFor(() => second.evaluate(`!!document.querySelector('.welcome-message')`), { what: 'the empty window' });
    await second.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(file)}))`);
    await waitFor(() => second.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'the second viewer' });

    // link clicked, where it lands
    const JUMPS = [
      [linkTo('setup-1'), heading('Setup', 1)],
      [linkTo('setup-2'), heading('Setup', 2)],
      [linkTo('usage-the-basics'), heading('Usage: the basics!')],
      [linkTo('%C3%BCber-uns'), heading('Über uns')],  // the library writes the target percent-encoded
      [linkTo('setup'), heading('Setup')],
      ['#markdown-content sup.footnote-reference a', `document.getElementById('fn-first')`],
      ['#markdown-content .footnote-backref', `document.getElementById('fnref-first')`],
    ];
    for (const [selector, target] of JUMPS) {
      await click(page, selector);
      const at = await landing(page, target);
      assert.ok((at.offset >= 0 && at.offset <= 12) || (at.atEnd && at.offset > 0), `${selector}: ${JSON.stringify(at)}`);
      assert.equal(await page.evaluate('location.href'), url);
    }
    await click(page, linkTo('top'));
    assert.equal((await landing(page, `document.body`)).top, 0, 'to the top');
    await click(page, '#markdown-content .footnote-backref');
    await landing(page, `document.getElementById('fnref-first')`);
    // The last jump (to the first footnote reference, near the top) is followed by the other viewer.
    const fraction = (p) => p.evaluate(`(() => { const w = document.querySelector('.content-wrapper');
      return w.scrollTop / Math.max(1, w.scrollHeight - w.clientHeight); })()`);
    const here = await fraction(page);
    await waitFor(async () => Math.abs((await fraction(second)) - here) < 0.01, { what: 'the second viewer to follow' });
  } finally {
    await app.close();
  }
});

test('the outline from the keyboard: Ctrl+Shift+O, arrows, Enter, Escape', async () => {
  const app = await launch([file], { cwd: dir });
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1') && !document.getElementById('outline-btn').hidden`),
      { what: 'the README' });
    await waitFor(() => app.windowTitles().includes(TITLE), { what: 'the shown window' });
    app.key(TITLE, 'ctrl+shift+o');
    await waitFor(() => page.evaluate(`!!document.querySelector('.outline-panel.show') && document.activeElement.classList.contains('outline-item')`),
      { what: 'the outline with the focus' });
    assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('.outline-item')].map((e) => [e.textContent, e.getAttribute('aria-level')])`), [
      ['Handbook', '1'], ['Contents', '2'], ['Introduction', '2'], ['Setup', '2'], ['Linux', '3'], ['Setup', '2'],
      ['Usage: the basics!', '2'], ['Über uns', '2'], ['Setup', '2'], ['Notes', '2'],
    ]);
    // To the last entry, up to "Usage: the basics!", and there.
    app.key(TITLE, 'End', 'Up', 'Up', 'Up', 'Return');
    await waitFor(() => page.evaluate(`document.querySelector('.outline-item.current')?.getAttribute('aria-posinset') === '7'`),
      { what: 'the entry marked' });
    const at = await landing(page, heading('Usage: the basics!'));
    assert.ok(at.offset >= 0 && at.offset <= 12, JSON.stringify(at));
    app.key(TITLE, 'Escape');
    await waitFor(() => page.evaluate(`!document.querySelector('.outline-panel.show')`), { what: 'the outline closed' });
    app.key(TITLE, 'ctrl+shift+o');
    await waitFor(() => page.evaluate(`!!document.querySelector('.outline-panel.show')`), { what: 'the outline again' });
    app.key(TITLE, 'ctrl+shift+o');
    await waitFor(() => page.evaluate(`!document.querySelector('.outline-panel.show')`), { what: 'the shortcut closing it' });
  } finally {
    await app.close();
  }
});
