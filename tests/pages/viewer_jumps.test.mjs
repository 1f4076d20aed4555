// Jumps within a page: headings by the anchors GitHub gives them, footnotes there and back, and a
// heading far down a document laid out lazily. A jump is an ordinary scroll: the address stays,
// nothing is handed to the opener, and the scroll exchange announces it.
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

async function withDoc(markup, fn, path = '/d/doc.md') {
  const viewer = await openViewer(browser, origin, { answers: { get_file_path_from_window_label: path, render_file_to_html: markup } });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

const filler = (n, tag = 'f') => Array.from({ length: n }, (_, i) => `<p>${tag} filler paragraph ${i}</p>`).join('\n');
// A fragment link as the library writes it for the viewer.
const link = (fragment, text, extra = '') => `<a href="#" data-target="#${fragment}"${extra}>${text}</a>`;

// Distance of an element's top below the view's top, in pixels; the view's scroll position.
const place = (page, selector) => page.evaluate((s) => {
  const view = document.querySelector('.content-wrapper');
  return {
    offset: Math.round(document.querySelector(s).getBoundingClientRect().top - view.getBoundingClientRect().top),
    top: view.scrollTop,
    atEnd: view.scrollTop >= view.scrollHeight - view.clientHeight - 1,
  };
}, selector);

// Waits until a jump has landed: the view has not moved for three frames.
const landed = (page) => page.evaluate(() => new Promise((resolve) => {
  const view = document.querySelector('.content-wrapper');
  let last = view.scrollTop;
  let still = 0;
  const tick = () => {
    still = Math.abs(view.scrollTop - last) < 1 ? still + 1 : 0;
    last = view.scrollTop;
    if (still >= 3) resolve();
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}));

test('headings get the anchors GitHub gives them', async () => {
  // heading markup, anchor
  const CASES = [
    ['Section two', 'section-two'],
    ['ALL CAPS', 'all-caps'],
    ['Hello, World!', 'hello-world'],
    ['C++ &amp; Rust: a "fair" comparison?', 'c--rust-a-fair-comparison'],
    ['Version 2.0.1 (beta)', 'version-201-beta'],
    ['snake_case and kebab-case', 'snake_case-and-kebab-case'],
    ['Em—dash – en', 'emdash--en'],
    ['Spaces  inside', 'spaces--inside'],
    ['<code>code</code> and <em>emphasis</em> and <a href="#">a link</a>', 'code-and-emphasis-and-a-link'],
    ['Ünïcode Straße', 'ünïcode-straße'],
    ['Привет мир', 'привет-мир'],
    ['日本語の見出し', '日本語の見出し'],
    ['Emoji 🎉 party', 'emoji--party'],
    // Repeats are numbered in reading order, whatever their level; a heading already written
    // with a number keeps it and the count goes past it.
    ['Intro', 'intro'],
    ['Intro', 'intro-1'],
    ['intro-2', 'intro-2'],
    ['Intro', 'intro-3'],
    // Empty headings, and headings of punctuation only, share the empty anchor.
    ['', ''],
    ['!!!', '-1'],
    ['', '-2'],
  ];
  const markup = CASES.map(([html], i) => `<h${(i % 6) + 1}>${html}</h${(i % 6) + 1}>`).join('\n');
  await withDoc(markup, async (viewer, page) => {
    const got = await page.evaluate(() => import('./viewer/headings.js').then((m) => {
      const slug = m.headingSlugger();
      return m.documentHeadings(document.getElementById('markdown-content')).map((h) => [h.level, slug(h.text)]);
    }));
    assert.deepEqual(got, CASES.map(([, slug], i) => [(i % 6) + 1, slug]));
  });
});

test('headings searched a block at a time are those found at once, nested ones too, none in code', async () => {
  const markup = ['<h1>One</h1>', '<blockquote><h2>In a quote</h2><p>x</p></blockquote>', '<p>text</p>',
    '<ul><li><h3>In a list</h3><ul><li><h4>Deeper</h4></li></ul></li></ul>',
    '<div class="highlight"><pre><code><h5>not a heading of the document</h5></code></pre></div>',
    '<section class="footnotes"><ol><li><h6>In a footnote</h6></li></ol></section>', '<h2>Last</h2>'].join('\n');
  await withDoc(markup, async (viewer, page) => {
    const got = await page.evaluate(() => import('./viewer/headings.js').then((m) => {
      const root = document.getElementById('markdown-content');
      const search = m.headingSearch(root);
      let slices = 0;
      // One block per slice, and a slice now and then that searches nothing.
      while (!search.more(((left) => () => left-- > 0)(slices % 3 === 2 ? 0 : 1))) slices += 1;
      const show = (hs) => hs.map((h) => `${h.level} ${h.text}`);
      return { sliced: show(search.headings()), whole: show(m.documentHeadings(root)), slices };
    }));
    assert.deepEqual(got.sliced, ['1 One', '2 In a quote', '3 In a list', '4 Deeper', '6 In a footnote', '2 Last']);
    assert.deepEqual(got.whole, got.sliced);
    assert.ok(got.slices >= 7, `${got.slices} slices`);
  });
});

// A table of contents with repeated headings, footnotes and their back links, and the document's
// end too short to bring its last heading to the top.
const TOC_DOC = [
  `<ul><li>${link('intro', 'Intro', ' id="toc-intro"')}</li><li>${link('intro-1', 'Intro again', ' id="toc-intro-1"')}</li>`,
  `<li>${link('%C3%BCber-uns', 'Über uns', ' id="toc-uber"')}</li><li>${link('Section-Two', 'case', ' id="toc-case"')}</li>`,
  `<li>${link('nowhere', 'missing', ' id="toc-missing"')}</li><li>${link('end', 'End', ' id="toc-end"')}</li></ul>`,
  '<h2>Intro</h2>',
  `<p>A claim<sup class="footnote-reference"><a href="#" data-target="#fn-1" id="fnref-1" data-footnote-ref>1</a></sup>.</p>`,
  filler(40, 'a'),
  '<h2>Intro</h2>',
  filler(40, 'b'),
  '<h2>Über uns</h2>',
  filler(40, 'c'),
  '<h3>Section two</h3>',
  filler(40, 'd'),
  `<p>${link('', 'to the start', ' id="to-start"')} ${link('top', 'to the top', ' id="to-top"')}</p>`,
  '<h2>End</h2>',
  '<section class="footnotes" data-footnotes><ol><li class="footnote-definition" id="fn-1">',
  `<p>The note. <a href="#" data-target="#fnref-1" class="footnote-backref" data-footnote-backref aria-label="Back to reference 1">↩</a></p>`,
  '</li></ol></section>',
].join('\n');

test('fragment links scroll to their headings and footnotes, there and back; the address stays', async () => {
  await withDoc(TOC_DOC, async (viewer, page) => {
    const url = page.url();
    const headings = await page.$$('#markdown-content h2, #markdown-content h3');
    const ids = ['h-intro', 'h-intro-1', 'h-uber', 'h-two', 'h-end'];
    for (const [i, id] of ids.entries()) await headings[i].evaluate((h, v) => { h.id = v; }, id);

    // link clicked, element that comes to the top of the view
    const JUMPS = [
      ['#toc-intro-1', '#h-intro-1'],
      ['#toc-intro', '#h-intro'],
      ['#toc-uber', '#h-uber'],  // percent-encoded in the link
      ['#toc-case', '#h-two'],  // written in another case
      ['sup.footnote-reference a', '#fn-1'],
      ['.footnote-backref', '#fnref-1'],
    ];
    for (const [from, to] of JUMPS) {
      await viewer.clearCalls();
      await page.click(from);
      await landed(page);
      await viewer.settle();
      const at = await place(page, to);
      assert.ok((at.offset >= 0 && at.offset <= 12) || at.atEnd, `${from} -> ${to}: ${JSON.stringify(at)}`);
      assert.equal(page.url(), url);
      assert.deepEqual(await viewer.commands('opener:open_url'), []);
      // The exchange sees the jump as the reader's own scrolling.
      assert.ok((await viewer.commands('broadcast_scroll_sync')).length >= 1, `${from} announced`);
    }
    // The last heading cannot reach the top: the view goes as far as it can, with it in view.
    await page.click('#toc-end');
    await landed(page);
    const end = await place(page, '#h-end');
    assert.ok(end.atEnd && end.offset > 0 && end.offset < 700, JSON.stringify(end));

    // An empty fragment and "top" go to the start; a fragment nothing has leaves the view where it is.
    for (const start of ['#to-start', '#to-top']) {
      await page.click(start);
      await landed(page);
      assert.equal((await place(page, '#toc-intro')).top, 0, start);
      await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 300; });
    }
    await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 0; });
    await page.click('#toc-missing');
    await landed(page);
    assert.equal((await place(page, '#toc-intro')).top, 0);
    assert.equal(page.url(), url);
    assert.ok(!viewer.consoleLines.some((l) => l.type === 'pageerror' || l.type === 'error'));
  });
});

// A document long enough to be laid out lazily, its table of contents at the top.
function longDoc(sections) {
  const parts = [`<p>${link('section-650', 'far', ' id="far"')} ${link('section-120-notes', 'notes', ' id="notes"')}</p>`];
  for (let s = 0; s < sections; s++) {
    parts.push(`<h2 id="h${s}">Section ${s}</h2>`,
      `<p>${'Some running text of the section, long enough to wrap across the line. '.repeat(4)}</p>`,
      `<ul>\n<li>\n<p>first point of ${s}</p>\n</li>\n<li>\n<p>second point</p>\n</li>\n</ul>`,
      `<pre><code>${Array.from({ length: 8 }, (_, i) => `line ${i} of block ${s}`).join('\n')}\n</code></pre>`);
    if (s === 120) parts.push('<blockquote><h4>Section 120: notes</h4><p>inside a quote</p></blockquote>');
  }
  return parts.join('\n');
}

test('a heading far down a long document is reached and stays in place while the blocks around it are laid out', async () => {
  const markup = longDoc(700);
  assert.ok(markup.length > 250000);
  await withDoc(markup, async (viewer, page) => {
    assert.equal(await page.evaluate(() => document.getElementById('markdown-content').classList.contains('lazy-blocks')), true);
    const heading = (n) => `#h${n}`;
    await page.click('#far');
    await landed(page);
    const far = await place(page, heading(650));
    assert.ok(far.offset >= 0 && far.offset <= 12, JSON.stringify(far));
    assert.equal(await page.textContent(heading(650)), 'Section 650');
    // A heading inside a quote is found as well.
    await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 0; });
    await page.click('#notes');
    await landed(page);
    const notes = await place(page, 'blockquote h4');
    assert.ok(notes.offset >= 0 && notes.offset <= 12, JSON.stringify(notes));
  });
});

test('fragment links find the ids and anchors an author wrote, under the prefix the library gives them', async () => {
  const doc = [
    `<p>${link('usage', 'to usage', ' id="to-usage"')} ${link('api', 'to api', ' id="to-api"')} ${link('faq', 'to faq', ' id="to-faq"')}</p>`,
    filler(60, 'a'),
    '<p dir="auto"><a name="user-content-usage"></a>Usage is here</p>',
    filler(60, 'b'),
    '<h3 id="user-content-api">The API</h3>',
    filler(60, 'c'),
    // A prefixed id a link names as written wins over nothing; an unprefixed one is the library's.
    '<div id="faq">Library faq</div><div id="user-content-faq">Author faq</div>',
    filler(60, 'd'),
  ].join('\n');
  await withDoc(doc, async (viewer, page) => {
    const JUMPS = [
      ['#to-usage', 'a[name="user-content-usage"]'],
      ['#to-api', '#user-content-api'],
      ['#to-faq', '#faq'],
    ];
    for (const [from, to] of JUMPS) {
      await page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 0; });
      await page.click(from);
      await landed(page);
      const at = await place(page, to);
      assert.ok(at.offset >= -30 && at.offset <= 12, `${from} -> ${to}: ${JSON.stringify(at)}`);
    }
    assert.deepEqual(await viewer.commands('opener:open_url'), []);
  });
});

test('a details element starts closed and opens on a click on its summary', async () => {
  await withDoc('<details>\n<summary>More</summary>\n<p dir="auto">Hidden text</p>\n</details>', async (viewer, page) => {
    const open = () => page.evaluate(() => document.querySelector('#markdown-content details').open);
    assert.equal(await open(), false);
    assert.equal(await page.isVisible('text=Hidden text'), false);
    await page.click('summary');
    assert.equal(await open(), true);
    assert.equal(await page.isVisible('text=Hidden text'), true);
    await page.click('summary');
    assert.equal(await open(), false);
    assert.deepEqual(await viewer.commands('opener:open_url'), []);
  });
});
