// Viewer page, document display: start-up order, polling for handed-over files, kinds, the scroll
// anchor across reloads, identical markup, error blocks, links, unloading and the console filter.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openViewer, waitForCall, sleep, LABEL } from './lib/viewer.mjs';
import { CHUNK_BLOCKS } from '../../pages/viewer/chunks.js';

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

async function withViewer(options, fn) {
  const viewer = await openViewer(browser, origin, options);
  try {
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

const jsonLines = (n, prefix = '') => `${prefix}<div class="highlight"><pre><code class="language-json">${
  Array.from({ length: n }, (_, i) => `<span class="meta">line ${i + 1}</span>\n`).join('')}</code></pre></div>`;

// Opens another path through the open dialog, as the toolbar's Open does.
async function openThroughDialog(viewer, path) {
  const before = (await viewer.commands('start_file_watcher')).length;
  viewer.table.open_file_dialog = path;
  await viewer.page.click('#open-btn');
  await waitForCall(viewer, 'start_file_watcher', before + 1);
}

async function refresh(viewer) {
  await viewer.page.evaluate(() => window.refreshFile());
}

test('start-up runs its steps in order and opens the window\'s document', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: DOC, 'window:is_visible': false } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    const calls = (await viewer.calls()).map((c) => c.command);
    assert.equal(calls[0], 'get_preferences');
    const listens = calls.filter((c) => c.startsWith('listen:'));
    assert.deepEqual(listens, ['file-changed', 'theme-changed', 'menu-edit', 'scroll-link-changed', 'menu-print', 'menu-find', 'menu-shortcuts',
      'scroll-sync', 'find-bar-result', 'link-fragment', 'file-removed', 'follow-changes-changed'].map((e) => `listen:${e}`));
    const lookup = calls.indexOf('get_file_path_from_window_label');
    assert.ok(calls.lastIndexOf('listen:scroll-sync') < lookup);
    const main = ['get_file_path_from_window_label', 'render_file_to_html', 'window:set_title', 'window:is_visible', 'show_window',
      'start_file_watcher'];
    assert.deepEqual(calls.slice(lookup).filter((c) => main.includes(c)), main);

    const all = await viewer.calls();
    const args = (name) => all.find((c) => c.command === name).args;
    assert.deepEqual(args('render_file_to_html'), { path: DOC, theme: 'system', targets: true });
    assert.deepEqual(args('window:set_title'), { title: 'Quillora - doc.md' });
    assert.deepEqual(args('show_window'), { windowLabel: LABEL });
    assert.deepEqual(args('start_file_watcher'), { filePath: DOC, windowLabel: LABEL });
    assert.deepEqual(all.filter((c) => c.command === 'note_recent_file').map((c) => c.args), [{ path: DOC }]);
    assert.equal(await page.textContent('#markdown-content h1'), DOC);
    assert.equal(await page.$('.welcome-message'), null);
    assert.equal(await page.title(), 'Quillora');
  });
});

test('a visible window is not shown again; a failing lookup counts as no path', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: DOC } }, async (viewer) => {
    await waitForCall(viewer, 'start_file_watcher');
    assert.equal((await viewer.commands('show_window')).length, 0);
  });
  await withViewer({ answers: { get_file_path_from_window_label: () => { throw 'Failed to decode base64: x'; } } }, async (viewer, page) => {
    await waitForCall(viewer, 'get_opened_files', 10);
    assert.equal(await page.textContent('.welcome-message h1'), 'Welcome to Quillora');
    assert.equal(await page.getAttribute('#edit-btn', 'disabled'), 'true');
  });
});

test('without a path the page polls ten times, 100 ms apart, and keeps the welcome block', async () => {
  await withViewer({}, async (viewer, page) => {
    await waitForCall(viewer, 'get_opened_files', 10);
    await sleep(300);
    const polls = await viewer.commands('get_opened_files');
    assert.equal(polls.length, 10);
    const span = polls[9].t - polls[0].t;
    assert.ok(span >= 880 && span < 3000, `polling took ${span} ms`);
    assert.equal((await viewer.commands('render_file_to_html')).length, 0);
    assert.ok(await page.$('.welcome-message'));
  });
  // Rejected polls count as attempts and are reported.
  await withViewer({ answers: { get_opened_files: () => { throw 'Failed to lock opened files: x'; } } }, async (viewer) => {
    await waitForCall(viewer, 'get_opened_files', 10);
    await sleep(300);
    assert.equal((await viewer.commands('get_opened_files')).length, 10);
    assert.equal(viewer.consoleLines.filter((l) => l.type === 'error' && l.text.startsWith('Failed to check for opened files:')).length, 10);
  });
});

test('handed-over files: the first is opened here, each other one in a window of its own, then the list is cleared', async () => {
  let polls = 0;
  const answers = {
    get_opened_files: () => (++polls < 3 ? [] : ['/tmp/first.md', '/tmp/second.md', '/tmp/third.md']),
    create_new_window_command: (args) => {
      if (args.filePath === '/tmp/second.md') throw 'Failed to create window: x';
      return 'markdown-file-x';
    },
  };
  await withViewer({ answers }, async (viewer) => {
    await waitForCall(viewer, 'clear_opened_files');
    await sleep(400);
    assert.equal(polls, 3);
    assert.deepEqual((await viewer.commands('render_file_to_html')).map((c) => c.args.path), ['/tmp/first.md']);
    // One failing window does not keep the next from opening.
    assert.deepEqual((await viewer.commands('create_new_window_command')).map((c) => c.args), [{ filePath: '/tmp/second.md' }, { filePath: '/tmp/third.md' }]);
    const order = (await viewer.calls()).map((c) => c.command);
    assert.ok(order.indexOf('start_file_watcher') < order.indexOf('create_new_window_command'));
    assert.ok(order.lastIndexOf('create_new_window_command') < order.indexOf('clear_opened_files'));
  });
});

test('the kind follows the extension in any case; PDFs go to an embed of the address the program serves', async () => {
  const cases = [
    ['/d/Report.PDF', 'view_pdf', true],
    ['/d/data.Json', 'render_file_to_html', false],
    ['/d/conf.YML', 'render_file_to_html', false],
    ['/d/conf.yaml', 'render_file_to_html', false],
    ['/d/notes.TXT', 'render_file_to_html', false],
    ['/d/guide.rst', 'render_file_to_html', false],
  ];
  await withViewer({ answers: { get_file_path_from_window_label: '/d/first.md' } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    for (const [path, command, pdf] of cases) {
      await viewer.clearCalls();
      await openThroughDialog(viewer, path);
      const used = (await viewer.calls()).filter((c) => c.command === 'render_file_to_html' || c.command === 'view_pdf');
      assert.deepEqual(used.map((c) => [c.command, c.args.path]), [[command, path]], path);
      assert.equal(await page.evaluate(() => document.body.classList.contains('pdf-mode')), pdf, path);
      const embed = await page.$('#markdown-content embed.pdf-embed');
      assert.equal(!!embed, pdf, path);
      if (pdf) {
        assert.equal(await embed.getAttribute('type'), 'application/pdf');
        const bytes = await page.evaluate(async () => {
          const res = await fetch(document.querySelector('embed').src);
          return [res.headers.get('content-type'), await res.text()];
        });
        assert.deepEqual(bytes, ['application/pdf', `%PDF-1.4 not really ${path}`]);
      }
    }
  });
});

test('a new PDF gets the address served for it, quoted; a text file after a PDF leaves pdf mode', async () => {
  // An address the test server answers: one of a scheme the browser does not know is handed to the
  // system as an external launch, which a click elsewhere on the page can then set off.
  const answers = { get_file_path_from_window_label: '/d/a.pdf', view_pdf: ({ path }) => `/result/t/${path.slice(3)}"><b>x` };
  await withViewer({ answers }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    assert.equal(await page.getAttribute('embed', 'src'), '/result/t/a.pdf"><b>x');
    await openThroughDialog(viewer, '/d/b.pdf');
    assert.equal(await page.getAttribute('embed', 'src'), '/result/t/b.pdf"><b>x');
    assert.equal(await page.$('#markdown-content b'), null);
    await openThroughDialog(viewer, '/d/c.txt');
    assert.equal(await page.evaluate(() => document.body.classList.contains('pdf-mode')), false);
  });
});

test('of two opens under way, the later one is shown whole, whichever answer comes last', async () => {
  let releasePdf;
  const pdfHeld = new Promise((resolve) => { releasePdf = resolve; });
  const answers = {
    get_file_path_from_window_label: '/d/first.md',
    view_pdf: async () => { await pdfHeld; return 'data:application/pdf;base64,JVBERi0xLjQ='; },
  };
  await withViewer({ answers }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.clearCalls();
    await page.evaluate(() => { window.__opens = import('./main.js').then((m) => Promise.all([m.openFile('/d/slow.pdf'), m.openFile('/d/next.md')])); });
    await page.waitForFunction(() => document.querySelector('#markdown-content h1')?.textContent === '/d/next.md');
    releasePdf();
    await page.evaluate(() => window.__opens);
    await viewer.settle();
    assert.equal(await page.textContent('#markdown-content h1'), '/d/next.md');
    assert.equal(await page.evaluate(() => document.body.classList.contains('pdf-mode')), false);
    assert.equal(await page.$('embed'), null);
    const titles = (await viewer.commands('window:set_title')).map((c) => c.args.title);
    assert.deepEqual(titles, ['Quillora - next.md']);
    const watched = (await viewer.commands('start_file_watcher')).map((c) => c.args.filePath);
    assert.deepEqual(watched, ['/d/next.md']);
    // The kind shown is the Markdown one: find opens, as it does not for a PDF.
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.find-overlay.show');
  });
});

test('reloading the same file keeps the top line or the fraction; another file keeps the offset', async () => {
  // JSON: a paragraph added above the code block moves the block; the top line stays.
  let prefix = '';
  await withViewer({ answers: { get_file_path_from_window_label: '/d/data.json', render_file_to_html: () => jsonLines(300, prefix) } },
    async (viewer, page) => {
      await waitForCall(viewer, 'start_file_watcher');
      const topLine = () => page.evaluate(() => {
        const wrapper = document.querySelector('.content-wrapper');
        const pre = document.querySelector('.highlight pre');
        const lh = parseFloat(getComputedStyle(pre).lineHeight);
        const top = pre.getBoundingClientRect().top - wrapper.getBoundingClientRect().top + wrapper.scrollTop;
        return Math.floor((wrapper.scrollTop - top) / lh) + 1;
      });
      await page.evaluate(() => {
        const wrapper = document.querySelector('.content-wrapper');
        const pre = document.querySelector('.highlight pre');
        const lh = parseFloat(getComputedStyle(pre).lineHeight);
        const top = pre.getBoundingClientRect().top - wrapper.getBoundingClientRect().top + wrapper.scrollTop;
        wrapper.scrollTop = top + 39 * lh + 2;
      });
      assert.equal(await topLine(), 40);
      prefix = '<p style="height: 333px">note</p>';
      await refresh(viewer);
      assert.ok(await page.$('p[style]'));
      assert.equal(await topLine(), 40);

      // Another file: no anchor, the offset stays.
      const offset = await page.evaluate(() => document.querySelector('.content-wrapper').scrollTop);
      await openThroughDialog(viewer, '/d/other.json');
      assert.equal(await page.evaluate(() => document.querySelector('.content-wrapper').scrollTop), offset);
    });

  // Markdown: the document doubles in length; the fraction stays.
  let paragraphs = 100;
  const md = () => Array.from({ length: paragraphs }, (_, i) => `<p>paragraph ${i}</p>`).join('');
  await withViewer({ answers: { get_file_path_from_window_label: DOC, render_file_to_html: md } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    const fraction = () => page.evaluate(() => {
      const w = document.querySelector('.content-wrapper');
      return w.scrollTop / (w.scrollHeight - w.clientHeight);
    });
    await page.evaluate(() => {
      const w = document.querySelector('.content-wrapper');
      w.scrollTop = 0.4 * (w.scrollHeight - w.clientHeight);
    });
    const was = await fraction();
    paragraphs = 200;
    await refresh(viewer);
    assert.equal(await page.locator('#markdown-content p').count(), 200);
    assert.ok(Math.abs((await fraction()) - was) < 0.002, `${await fraction()} vs ${was}`);
  });
});

test('identical markup leaves elements, selection and scroll position untouched', async () => {
  const html = '<h1>Title</h1>' + '<p>Some &amp; text with <input type="checkbox" disabled="" /> a box</p>'.repeat(80);
  await withViewer({ answers: { get_file_path_from_window_label: DOC, render_file_to_html: html } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    await page.evaluate(() => {
      document.querySelector('#markdown-content h1').__mark = 'kept';
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('#markdown-content h1'));
      getSelection().addRange(range);
      document.querySelector('.content-wrapper').scrollTop = 200;
    });
    await refresh(viewer);
    assert.equal((await viewer.commands('render_file_to_html')).length, 2);
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#markdown-content h1').__mark, String(getSelection()),
      document.querySelector('.content-wrapper').scrollTop]), ['kept', 'Title', 200]);
  });
});

test('a changed rendering of the same document replaces only the blocks that changed', async () => {
  const blocks = (middle) => ['<h1>Title</h1>', '<p>first</p>', middle, '<ul>\n<li>one</li>\n</ul>', '<p>last</p>'].join('\n');
  let html = blocks('<p>old middle</p>');
  const answers = { get_file_path_from_window_label: DOC, render_file_to_html: () => html };
  await withViewer({ answers }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    const mark = () => page.evaluate(() => Array.from(document.querySelector('#markdown-content').children).forEach((e, i) => { e.__mark = i; }));
    const marks = () => page.evaluate(() => Array.from(document.querySelector('#markdown-content').children).map((e) => e.__mark ?? null));
    const shown = () => page.evaluate(() => document.querySelector('#markdown-content').innerHTML);
    const whole = (markup) => page.evaluate((m) => { const d = document.createElement('div'); d.innerHTML = m; return d.innerHTML; }, markup);
    // [new markup, the marks of the old elements still there (null: new)]
    const cases = [
      [blocks('<p>new <em>middle</em></p><p>and more</p>'), [0, 1, null, null, 3, 4]],
      [blocks('<p>new <em>middle</em></p>').replace('<p>last</p>', '<p>changed last</p>'), [0, 1, 2, null, null]],
      ['<h2>Other</h2>', [null]],
      [blocks('<p>x</p>'), [null, null, null, null, null]],
    ];
    for (const [next, expected] of cases) {
      await mark();
      html = next;
      await refresh(viewer);
      assert.deepEqual(await marks(), expected, next);
      assert.equal(await shown(), await whole(next), 'the page holds exactly the new rendering');
    }
  });
});

// Blocks as the renderer writes them, with what a scan of the markup could trip on: a '>' in a
// quoted value, void elements, a comment, text at the top level, nested lists and tables.
const RENDERED = [
  '<h2 id="intro">Intro &amp; more</h2>',
  '<p>Some <em>text</em>, <a href="https://x.test/?a=1&amp;b=\'2\'" title="a &quot;b&quot; > c">a link</a><br />\nnext line</p>',
  '<ul>\n<li>one</li>\n<li>\n<p>two</p>\n<ul>\n<li>nested</li>\n</ul>\n</li>\n</ul>',
  '<div class="highlight"><pre><code class="language-js"><span class="k">let</span> x = 1 &lt; 2;\n</code></pre></div>',
  '<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n</tr>\n</tbody>\n</table>',
  '<hr />',
  '<!-- a comment -->',
  'loose text',
  '<p><img src="x.png" alt="pic"></p>',
  '<blockquote>\n<p>quoted</p>\n</blockquote>',
];

test('every new rendering of the same document leaves the page holding exactly it', async () => {
  let html = RENDERED.join('\n');
  const answers = { get_file_path_from_window_label: DOC, render_file_to_html: () => html };
  await withViewer({ answers }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    const check = async (next, what) => {
      html = next;
      await refresh(viewer);
      // Node by node, since two text nodes side by side serialise as one.
      const [shown, whole] = await page.evaluate((m) => {
        const d = document.createElement('div');
        d.innerHTML = m;
        const nodes = (parent) => Array.from(parent.childNodes, (n) => `${n.nodeType}:${n.outerHTML ?? n.data}`);
        return [nodes(document.getElementById('markdown-content')), nodes(d)];
      }, next);
      assert.deepEqual(shown, whole, what);
    };
    // Changes at the edges of nodes: text that starts or ends right where the change is.
    for (const [before, after] of [
      ['loose text\n<p>a</p>', 'noose text\n<p>a</p>'],
      ['<hr />loose', '<hr />noose'],
      ['<p>a</p>text<p>b</p>', '<p>a</p>texts<p>b</p>'],
      ['<p>a</p>\n<p>b</p>', '<p>a</p>\n<p>b</p>\n'],
      ['<p>a</p>\n<p>b</p>', 'x<p>a</p>\n<p>b</p>'],
    ]) {
      await check(before, before);
      await check(after, `${before} -> ${after}`);
    }
    // Markup that does not nest as the renderer writes it, between renderings that do.
    for (const odd of ['<p>a<p>b</p></p>', '<p>open', '<svg><circle r="1"/></svg><p>x</p>', '<textarea><p>t</p></textarea>', '</div><p>y</p>',
      '<p><b><i>z</b></i></p>']) {
      await check(`${RENDERED.slice(0, 3).join('\n')}\n${odd}\n${RENDERED.slice(3).join('\n')}`, odd);
      await check(RENDERED.join('\n'), `after ${odd}`);
    }
    // A walk of edits: blocks put in, taken out and swapped, characters typed or replaced inside
    // them, the white space between them changed, at the start, in the middle and at the end.
    let blocks = [...RENDERED];
    let seed = 7;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let step = 0; step < 120; step++) {
      const at = random(blocks.length + 1);
      const edit = random(5);
      if (edit === 0 || blocks.length < 3) blocks.splice(at, 0, RENDERED[random(RENDERED.length)]);
      else if (edit === 1) blocks.splice(Math.min(at, blocks.length - 1), 1);
      else if (edit === 2) blocks.splice(Math.min(at, blocks.length - 1), 1, RENDERED[random(RENDERED.length)]);
      else if (edit === 3) {
        const i = Math.min(at, blocks.length - 1);
        blocks[i] = blocks[i].replace(/(>|^)([a-z][^<>]*)/i, (m, open, text) => {
          const cut = random(text.length);
          return `${open}${text.slice(0, cut)}x${text.slice(cut + random(2))}`;
        });
      } else {
        const i = Math.min(at, blocks.length - 1);
        blocks[i] = blocks[i].endsWith('\n') ? blocks[i].trimEnd() : `${blocks[i]}\n`;
      }
      await check(blocks.join('\n'), `step ${step}: ${blocks.join('|')}`);
    }
  });
});

test('a long document, in chunks, is updated in place and holds exactly each new rendering', async () => {
  // About 4,000 blocks: well past the length from which a document is laid out in chunks.
  const filler = Array.from({ length: 4000 }, (_, i) => (i % 9 === 4 ? RENDERED[i % RENDERED.length] : `<p>paragraph ${i} ${'of running text '.repeat(4)}</p>`));
  let html = filler.join('\n');
  const answers = { get_file_path_from_window_label: DOC, render_file_to_html: () => html };
  await withViewer({ answers }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    await page.waitForFunction(() => !document.getElementById('markdown-content').hasAttribute('aria-busy'));
    let blocks = [...filler];
    let seed = 11;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return (seed >> 4) % n;
    };
    for (let step = 0; step < 40; step++) {
      // Edits near chunk edges as often as anywhere else.
      const at = step % 2 ? random(blocks.length) : Math.min(blocks.length - 1, CHUNK_BLOCKS * random(blocks.length / CHUNK_BLOCKS) + random(3));
      const edit = random(3);
      if (edit === 0) blocks.splice(at, 0, ...Array.from({ length: random(80) + 1 }, (_, i) => `<p>new ${step}.${i}</p>`));
      else if (edit === 1) blocks.splice(at, random(80) + 1);
      else blocks[at] = `<h3>changed ${step}</h3>`;
      html = blocks.join('\n');
      await page.evaluate(() => { for (const c of document.getElementById('markdown-content').children) for (const n of c.childNodes) n.__old = true; });
      await refresh(viewer);
      const [shown, whole, look] = await page.evaluate((m) => {
        const content = document.getElementById('markdown-content');
        const d = document.createElement('div');
        d.innerHTML = m;
        const nodes = (list) => Array.from(list, (n) => `${n.nodeType}:${n.outerHTML ?? n.data}`);
        const chunks = [...content.children];
        return [nodes(chunks.flatMap((c) => [...c.childNodes])), nodes(d.childNodes),
          { lazy: content.classList.contains('lazy-blocks'), chunks: chunks.every((c) => c.className === 'chunk' && c.firstChild),
            kept: chunks.flatMap((c) => [...c.childNodes]).filter((n) => n.__old).length }];
      }, html);
      assert.deepEqual({ ...look, kept: look.kept > 0.9 * shown.length }, { lazy: true, chunks: true, kept: true }, `step ${step}: ${look.kept} of ${shown.length} kept`);
      assert.deepEqual(shown, whole, `step ${step}`);
    }
  });
});

test('a failed load shows the error block and still titles the window and starts the watcher', async () => {
  const cases = [
    ['/d/bad.md', { render_file_to_html: () => { throw 'Failed to stat file: <No such file> & "more"'; } },
      'Failed to stat file: <No such file> & "more"', '[DEBUG] render_file_to_html failed:'],
    ['/d/bad.pdf', { view_pdf: () => { throw 'Failed to read file bytes: denied'; } },
      'Failed to read file bytes: denied', '[DEBUG] Failed to load PDF bytes:'],
  ];
  for (const [path, answers, text, debug] of cases) {
    await withViewer({ answers: { get_file_path_from_window_label: path, ...answers } }, async (viewer, page) => {
      await waitForCall(viewer, 'start_file_watcher');
      const block = await page.$('#markdown-content > div.markdown-body > pre');
      assert.equal(await block.textContent(), text);
      assert.equal(await block.evaluate((el) => getComputedStyle(el).color), 'rgb(204, 0, 0)');
      assert.equal(await block.evaluate((el) => getComputedStyle(el).whiteSpace), 'pre-wrap');
      assert.equal(await page.evaluate(() => document.body.classList.contains('pdf-mode')), false);
      assert.deepEqual((await viewer.commands('start_file_watcher'))[0].args, { filePath: path, windowLabel: LABEL });
      assert.equal((await viewer.commands('window:set_title'))[0].args.title, `Quillora - ${path.slice(3)}`);
      assert.ok(!viewer.consoleLines.some((l) => l.text.includes(debug)), 'debug lines are dropped');
    });
  }
});

test('failures of title, visibility and watcher are logged and the load goes on', async () => {
  const answers = {
    get_file_path_from_window_label: 'C:\\docs\\win.md',
    'window:set_title': () => { throw 'no title'; },
    'window:is_visible': () => { throw 'gone'; },
    start_file_watcher: () => { throw 'Failed to watch file: x'; },
  };
  await withViewer({ answers }, async (viewer) => {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.settle();
    assert.equal((await viewer.commands('window:set_title'))[0].args.title, 'Quillora - win.md');
    const errors = viewer.consoleLines.filter((l) => l.type === 'error').map((l) => l.text.split(':')[0]);
    assert.deepEqual(errors, ['Failed to set window title', 'Failed to show window', 'Failed to start file watcher']);
  });
});

test('links never navigate; only http and https reach the opener, as written', async () => {
  const hrefs = [
    ['https://example.com/a?b=1', true],
    ['HTTP://Example.org', true],
    ['other.md', true],
    ['//cdn.example.net/x', true],
    ['#heading', true],  // relative: passes the test; the opener refuses it
    ['mailto:someone@example.com', false],
    ['file:///etc/passwd', false],
    ['javascript:void(0)', false],
    ['tel:123', false],
    [null, true],  // no href: the empty text resolves to the base and is handed over as written
  ];
  const html = hrefs.map(([h], i) => `<p><a id="l${i}"${h === null ? '' : ` href="${h}"`}><em>link ${i}</em></a></p>`).join('') +
    '<h2 id="heading">Heading</h2>';
  await withViewer({ answers: { get_file_path_from_window_label: DOC, render_file_to_html: html } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    const url = page.url();
    for (const [i, [href, opens]] of hrefs.entries()) {
      await viewer.clearCalls();
      await page.click(`#l${i} em`);
      await viewer.settle();
      const opened = (await viewer.commands('opener:open_url')).map((c) => c.args.url);
      assert.deepEqual(opened, opens ? [href ?? ''] : [], String(href));
      assert.equal(page.url(), url);
    }
    // A refused address is logged.
    viewer.table['opener:open_url'] = () => { throw 'Not allowed to open url other.md'; };
    await page.click('#l2');
    await viewer.settle();
    assert.ok(viewer.consoleLines.some((l) => l.type === 'error' && l.text.startsWith('Failed to open external link:')));
    // The handler is installed once: one click, one request, also after the content was replaced.
    viewer.table.render_file_to_html = html + '<p>changed</p>';
    viewer.table['opener:open_url'] = null;
    await refresh(viewer);
    await viewer.clearCalls();
    await page.click('#l0');
    await viewer.settle();
    assert.equal((await viewer.commands('opener:open_url')).length, 1);
  });
});

test('file-changed shows the refresh marker and a refresh hides it', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: DOC } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    const shown = () => page.evaluate(() => document.getElementById('refresh-indicator').classList.contains('show'));
    assert.equal(await shown(), false);
    await viewer.emit('file-changed', null);
    assert.equal(await shown(), true);
    assert.equal(await page.isVisible('#refresh-indicator'), true);
    await page.click('#refresh-btn');
    await waitForCall(viewer, 'render_file_to_html', 2);
    await page.waitForFunction(() => !document.getElementById('refresh-indicator').classList.contains('show'));
    assert.equal(await page.isVisible('#refresh-indicator'), false);
  });
});

test('the marker stays off for a change that the shown text already has, and on for any other', async () => {
  let version = 'v1';
  await withViewer({ answers: { get_file_path_from_window_label: DOC, file_version: () => version } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    const shown = () => page.evaluate(() => document.getElementById('refresh-indicator').classList.contains('show'));
    // An editor's save, then its preview refreshed, then the watch's word of the same save.
    version = 'v2';
    await page.evaluate(() => window.refreshFile());
    await viewer.emit('file-changed', null);
    await viewer.settle();
    assert.equal(await shown(), false);
    version = 'v3';
    await viewer.emit('file-changed', null);
    await viewer.settle();
    assert.equal(await shown(), true);
  });
});

test('following chosen in any window is taken up by every window at once, on its refresh button', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: DOC } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    await viewer.emit('file-changed', null);
    await viewer.settle();
    await viewer.emit('follow-changes-changed', true);
    // The change already marked is taken up.
    await waitForCall(viewer, 'render_file_to_html', 2);
    await viewer.settle();
    assert.deepEqual(await page.evaluate(() => [
      document.getElementById('refresh-btn').classList.contains('following'),
      document.getElementById('follow-option').getAttribute('aria-checked'),
      document.getElementById('refresh-indicator').classList.contains('show'),
      /following changes in all windows/.test(document.getElementById('refresh-btn').title),
    ]), [true, 'true', false, true]);
    assert.equal((await viewer.commands('set_follow_changes')).length, 0, 'another window kept it already');
    await viewer.emit('follow-changes-changed', false);
    assert.equal(await page.evaluate(() => document.getElementById('refresh-btn').classList.contains('following')), false);
  });
});

test('an exception while opening is shown in an alert', async () => {
  // A PDF answer that is not Base64 makes the decoding throw outside the handled steps.
  await withViewer({ answers: { get_file_path_from_window_label: DOC } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    viewer.table.open_file_dialog = '/d/x.md';
    viewer.table['window:is_visible'] = true;
    viewer.table.render_file_to_html = '<p>ok</p>';
    await page.evaluate(() => {
      // The content element's markup can no longer be read: any exception in the load ends in the alert.
      Object.defineProperty(document.getElementById('markdown-content'), 'innerHTML', { get() { throw new Error('boom'); } });
    });
    await page.click('#open-btn');
    await page.waitForFunction(() => window.__alerts.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__alerts), ['Failed to open file: boom']);
  });
});

test('unloading stops the watcher; the console drops [DEBUG] lines unless __DEV__ is set', async () => {
  await withViewer({ answers: { get_file_path_from_window_label: DOC } }, async (viewer, page) => {
    await waitForCall(viewer, 'start_file_watcher');
    await page.evaluate(() => {
      console.log('[DEBUG] hidden');
      console.log('shown');
      console.error('[DEBUG] errors always pass');
      window.__DEV__ = true;
      console.log('[DEBUG] in development');
    });
    const texts = viewer.consoleLines.map((l) => l.text);
    assert.ok(!texts.includes('[DEBUG] hidden'));
    for (const t of ['shown', '[DEBUG] errors always pass', '[DEBUG] in development']) assert.ok(texts.includes(t), t);
    await page.goto('about:blank');
    const stopped = () => viewer.nodeCalls.some((c) => c.command === 'stop_file_watcher');
    for (let waited = 0; !stopped() && waited < 5000; waited += 20) await sleep(20);
    await sleep(100);
    assert.deepEqual(viewer.nodeCalls.filter((c) => c.command === 'stop_file_watcher').map((c) => c.args), [{ windowLabel: LABEL }]);
  });
});

test('a document slower than 300 ms shows its name over a moving line in a shown window until it or its error appears', async () => {
  // Every insertion of the indicator is recorded, so one that came and went unseen still counts.
  const watchIndicator = () => {
    window.__indicators = [];
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.classList?.contains('loading-indicator')) window.__indicators.push({ at: performance.now(), text: n.textContent });
        }
      }
    }).observe(document.body, { childList: true });
  };
  const cases = [
    { name: 'quick', delay: 100, shown: false },
    { name: 'slow', delay: 1200, shown: true },
    { name: 'slow failure', delay: 1200, shown: true, fails: true },
  ];
  for (const c of cases) {
    const render = async () => {
      await sleep(c.delay);
      if (c.fails) throw 'Failed to read file: too slow';
      return '<h1>Arrived</h1>';
    };
    await withViewer({ answers: { get_file_path_from_window_label: '/d/Slow Doc.md', render_file_to_html: render,
      'window:is_visible': (args, viewer) => viewer.nodeCalls.some((call) => call.command === 'show_window') } }, async (viewer, page) => {
      await page.evaluate(watchIndicator);
      if (c.shown) {
        await page.waitForSelector('.loading-indicator', { timeout: 2000 });
        const look = await page.evaluate(() => {
          const el = document.querySelector('.loading-indicator');
          const moving = document.getAnimations().filter((a) => a.playState === 'running' && a.effect.target === el.querySelector('.loading-line'));
          return { text: el.textContent, moving: moving.length, width: el.getBoundingClientRect().width,
            welcome: getComputedStyle(document.querySelector('.welcome-message')).visibility };
        });
        assert.equal(look.welcome, 'hidden', `${c.name}: the welcome text does not claim that nothing is open`);
        assert.equal(look.text, 'Loading Slow Doc.md', c.name);
        assert.equal(look.moving, 1, `${c.name}: the line moves`);
        assert.ok(look.width > 0);
        // The window is shown for it, before the document arrives.
        assert.equal((await viewer.commands('show_window')).length, 1, c.name);
        assert.equal((await viewer.commands('start_file_watcher')).length, 0);
      }
      await waitForCall(viewer, 'start_file_watcher');
      const after = await page.evaluate(() => ({
        indicators: window.__indicators.length,
        left: document.querySelectorAll('.loading-indicator, body.loading').length,
        shown: document.getElementById('markdown-content').textContent.trim(),
      }));
      assert.deepEqual(after, { indicators: c.shown ? 1 : 0, left: 0, shown: c.fails ? 'Failed to read file: too slow' : 'Arrived' }, c.name);
      assert.equal((await viewer.commands('show_window')).length, 1, `${c.name}: the window is shown once`);
    });
  }
});
