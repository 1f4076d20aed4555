// GitHub's constructs in the viewer: the alerts' colours in every theme, task items without
// bullets, long words that wrap where code scrolls, and the link mark beside a heading, whose
// click is an ordinary jump.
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

// The library's markup for these constructs, as the viewer receives it.
const KINDS = ['note', 'tip', 'important', 'warning', 'caution'];
const alert = (kind) => `<div class="markdown-alert markdown-alert-${kind}">
<p class="markdown-alert-title"><span class="markdown-alert-icon" aria-hidden="true"></span>${kind}</p>
<p>Text of the ${kind}.</p>
</div>`;
const LONG_TYPES = '{string|Buffer|TypedArray|DataView|AsyncIterable|Iterable|Stream|ArrayBuffer|SharedArrayBuffer}';
const LONG_URL = `https://example.com/${'segment'.repeat(20)}/index.html`;
const DOC = `<table class="front-matter"><tbody><tr><th>title</th><td>npm-install</td></tr></tbody></table>
<h1 id="top-heading">Release</h1>
${KINDS.map(alert).join('\n')}
<ul>
<li class="task-list-item"><input type="checkbox" disabled="" /> open</li>
<li class="task-list-item"><input type="checkbox" checked="" disabled="" /> done</li>
</ul>
<ul>
<li id="plain-item">plain</li>
<li id="long-item">${LONG_TYPES}</li>
</ul>
<h2 id="long-heading">${LONG_TYPES}</h2>
<p id="long-para">Takes ${LONG_TYPES} at <a href="${LONG_URL}">${LONG_URL}</a></p>
<table id="long-table"><thead><tr><th>Name</th><th>Type</th></tr></thead><tbody><tr><td>data</td><td id="long-cell">${LONG_TYPES}${LONG_TYPES}</td></tr></tbody></table>
<pre id="long-code"><code>${'const x = 1; '.repeat(40)}</code></pre>
${Array.from({ length: 30 }, (_, i) => `<p>filler ${i} ${'words '.repeat(40)}</p>`).join('\n')}
<h2 id="far-heading">Far below</h2>
${Array.from({ length: 30 }, (_, i) => `<p>after ${i} ${'words '.repeat(40)}</p>`).join('\n')}`;

async function withDoc({ theme = 'light', scheme = 'light', width = 1000 }, fn) {
  const viewer = await openViewer(browser, origin, {
    colorScheme: scheme,
    viewport: { width, height: 700 },
    answers: { get_preferences: () => ({ theme, window_width: 900, window_height: 800 }), get_file_path_from_window_label: '/d/x.md', render_file_to_html: DOC },
  });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    await fn(viewer, viewer.page);
  } finally {
    await viewer.close();
  }
}

// WCAG's contrast ratio of two computed "rgb(r, g, b)" colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => v / 255)
      .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('each alert kind has its own colour for its bar, title and icon, readable in every theme', async () => {
  for (const [theme, scheme] of [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']]) {
    await withDoc({ theme, scheme }, async (viewer, page) => {
      const seen = await page.evaluate((kinds) => kinds.map((kind) => {
        const box = document.querySelector(`.markdown-alert-${kind}`);
        const title = box.querySelector('.markdown-alert-title');
        return { bar: getComputedStyle(box).borderLeftColor, title: getComputedStyle(title).color,
          icon: getComputedStyle(title.firstChild).backgroundColor, bg: getComputedStyle(document.body).backgroundColor,
          mask: getComputedStyle(title.firstChild).webkitMaskImage, size: title.firstChild.getBoundingClientRect().width };
      }), KINDS);
      assert.equal(new Set(seen.map((s) => s.title)).size, KINDS.length, `${theme}/${scheme}: five colours`);
      assert.equal(new Set(seen.map((s) => s.mask)).size, KINDS.length, `${theme}/${scheme}: five icons`);
      for (const [i, s] of seen.entries()) {
        const what = `${theme}/${scheme} ${KINDS[i]}`;
        assert.equal(s.bar, s.title, what);
        assert.equal(s.icon, s.title, what);
        assert.ok(s.mask.startsWith('url("data:image/svg+xml,') && s.size === 16, `${what}: ${s.mask.slice(0, 40)} ${s.size}`);
        assert.ok(contrast(s.title, s.bg) >= 4.5, `${what}: ${s.title} on ${s.bg} is ${contrast(s.title, s.bg).toFixed(2)}`);
      }
    });
  }
});

test('task items have no bullets; other items keep theirs', async () => {
  await withDoc({}, async (viewer, page) => {
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#markdown-content li')].slice(0, 3)
      .map((li) => getComputedStyle(li).listStyleType)), ['none', 'none', 'disc']);
  });
});

test('long words wrap in paragraphs, items, headings and cells; code blocks scroll sideways', async () => {
  for (const width of [1000, 480]) {
    await withDoc({ width }, async (viewer, page) => {
      const seen = await page.evaluate(() => {
        const wrapper = document.querySelector('.content-wrapper');
        const right = document.getElementById('markdown-content').getBoundingClientRect().right;
        const inside = (id) => {
          const el = document.getElementById(id);
          return el.scrollWidth <= el.clientWidth + 1 && el.getBoundingClientRect().right <= right + 1;
        };
        const code = document.getElementById('long-code');
        const table = document.getElementById('long-table');
        return { page: wrapper.scrollWidth <= wrapper.clientWidth, item: inside('long-item'), heading: inside('long-heading'),
          para: inside('long-para'), cell: table.scrollWidth <= table.clientWidth + 1, codeScrolls: code.scrollWidth > code.clientWidth,
          header: document.querySelector('#long-table th').getBoundingClientRect().height };
      });
      assert.deepEqual({ ...seen, header: undefined }, { page: true, item: true, heading: true, para: true, cell: true, codeScrolls: true, header: undefined }, `at ${width}`);
      // A header word stays whole: its cell is one line high.
      assert.ok(seen.header < 40, `header ${seen.header} at ${width}`);
    });
  }
});

test('a link mark stands beside the heading under the pointer, and its click jumps there', async () => {
  await withDoc({}, async (viewer, page) => {
    const url = page.url();
    const textBefore = await page.$eval('#far-heading', (h) => h.textContent);
    await page.evaluate(() => new Promise((resolve) => {
      document.getElementById('far-heading').scrollIntoView();
      document.querySelector('.content-wrapper').scrollBy(0, -300);
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }));
    const heading = await page.$eval('#far-heading', (h) => { const r = h.getBoundingClientRect(); return { x: r.left, y: r.top, h: r.height }; });
    assert.ok(heading.y > 100 && heading.y < 600, JSON.stringify(heading));
    await page.mouse.move(heading.x + 30, heading.y + heading.h / 2);
    const mark = await page.evaluate(() => {
      const m = document.querySelector('.heading-mark');
      const r = m.getBoundingClientRect();
      return { shown: !m.hidden && r.width > 0, x: r.left, right: r.right, y: r.top + r.height / 2, inDocument: document.getElementById('markdown-content').contains(m) };
    });
    assert.equal(mark.shown, true);
    assert.equal(mark.inDocument, false);
    assert.ok(mark.right <= heading.x && mark.right > heading.x - 12, JSON.stringify({ mark, heading }));
    assert.ok(Math.abs(mark.y - (heading.y + heading.h / 2)) < heading.h / 2, JSON.stringify({ mark, heading }));
    // The pointer moves onto the mark: it stays; a click brings the heading to the top.
    await page.mouse.move(mark.x + 5, mark.y);
    assert.equal(await page.$eval('.heading-mark', (m) => m.hidden), false);
    await viewer.clearCalls();
    await page.mouse.click(mark.x + 5, mark.y);
    await page.waitForFunction(() => {
      const h = document.getElementById('far-heading').getBoundingClientRect().top;
      return Math.abs(h - document.querySelector('.content-wrapper').getBoundingClientRect().top) <= 12;
    });
    assert.equal(page.url(), url);
    assert.deepEqual(await viewer.commands('opener:open_url'), []);
    assert.equal(await page.$eval('#far-heading', (h) => h.textContent), textBefore);
    // The jump scrolled the view: the mark went with the pointer's place.
    assert.equal(await page.$eval('.heading-mark', (m) => m.hidden), true);
    // Away from headings it goes; the document's own text holds no heading it could stand by.
    await page.mouse.move(heading.x + 30, 650);
    assert.equal(await page.$eval('.heading-mark', (m) => m.hidden), true);
    await page.hover('.markdown-alert-note p:last-child');
    assert.equal(await page.$eval('.heading-mark', (m) => m.hidden), true);
  });
});

test('a long document of alerts and front matter goes in by parts, and a link finds a heading far below', async () => {
  const sections = Array.from({ length: 700 }, (_, i) => `<h2>Part ${i}</h2>
${alert(KINDS[i % KINDS.length])}
<p>${'Running text of the part, long enough to wrap across the line. '.repeat(4)}</p>`);
  const markup = `${DOC.split('\n')[0]}\n<p><a href="#" data-target="#part-650" id="far-link">far</a></p>\n${sections.join('\n')}`;
  assert.ok(markup.length > 300000);
  const viewer = await openViewer(browser, origin, { answers: { get_file_path_from_window_label: '/d/long.md', render_file_to_html: markup } });
  try {
    await waitForCall(viewer, 'start_file_watcher');
    const page = viewer.page;
    assert.equal(await page.evaluate(async () => {
      const { isChunk } = await import('./viewer/chunks.js');
      return [...document.getElementById('markdown-content').children].some(isChunk);
    }), true, 'laid out in chunks');
    await page.click('#far-link');
    await page.waitForFunction(() => {
      const h = [...document.querySelectorAll('#markdown-content h2')].find((e) => e.textContent === 'Part 650');
      const top = h.getBoundingClientRect().top - document.querySelector('.content-wrapper').getBoundingClientRect().top;
      return top >= 0 && top <= 12;
    }, null, { timeout: 10000 });
    const found = await page.evaluate(async (text) => {
      const { nodeStarts } = await import('./viewer/rendering-update.js');
      const content = document.getElementById('markdown-content');
      return { starts: nodeStarts(content, text)?.length ?? null, alerts: content.querySelectorAll('.markdown-alert').length };
    }, markup);
    // The parts and in-place updates read the top-level nodes of this markup: it is of their shape
    // (an element of foreign content, such as an inline SVG, would make it another).
    assert.ok(found.starts > 700 * 3, JSON.stringify(found));
    assert.equal(found.alerts, 700);
  } finally {
    await viewer.close();
  }
});
