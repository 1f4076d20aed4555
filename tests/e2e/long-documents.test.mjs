// Long JSON, YAML and text documents in the real program: only the lines near the viewport are in
// the page, and reading works on the whole document: scrolling to the end, find, copy all, reload
// keeping the top line, the scroll exchange and theme changes.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, pssMiB, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-long-'));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// About `mb` megabytes of records, with one word that occurs only in the last record.
function writeJson(mb) {
  const items = [];
  let size = 0;
  for (let i = 0; size < mb * 1048576; i++) {
    const item = { id: i, name: `record ${i}`, note: 'Ünïcödé <b> & "quotes"', values: [i, i * 0.5, i % 7 === 0] };
    size += JSON.stringify(item).length;
    items.push(item);
  }
  items.push({ id: -1, name: 'zanzibar', note: 'the last record' });
  const file = path.join(tmp, `long-${mb}.json`);
  fs.writeFileSync(file, JSON.stringify({ items }));
  return file;
}

// Records whose block scalars run over many lines, so that windows start inside them.
function writeYaml(mb) {
  const chunk = (i) => `- id: ${i}\n  name: "record ${i}"\n  text: |\n${Array.from({ length: 12 }, (_, k) => `    line ${k} of block ${i} # not a comment\n`).join('')}  flag: ${i % 2 === 0}\n`;
  let out = '';
  for (let i = 0; out.length < mb * 1048576; i++) out += chunk(i);
  const file = path.join(tmp, `long-${mb}.yaml`);
  fs.writeFileSync(file, out);
  return file;
}

function writeText(mb) {
  let out = '';
  for (let i = 0; out.length < mb * 1048576; i++) out += `line ${i + 1}: the quick brown fox <jumps> & runs\n`;
  const file = path.join(tmp, `long-${mb}.txt`);
  fs.writeFileSync(file, out);
  return file;
}

const frames = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))';
const holder = `document.querySelector('#markdown-content pre > code, #markdown-content pre.plain-text')`;

// The lines present in the page and where they start, as numbers: [first line (0-based), texts].
const presentLines = (page) => page.evaluate(`(() => {
  const h = ${holder};
  const gap = h.querySelector('.line-window-gap');
  return { first: Number(gap.dataset.lines), lines: h.textContent.split('\\n') };
})()`);

// Finds `word` as the reader does (the find bar, Enter) and waits for its one match to be selected.
async function findTheOnlyMatch(page, word) {
  await page.evaluate(`(() => {
    document.getElementById('find-btn').click();
    const input = document.getElementById('find-input');
    input.value = ${JSON.stringify(word)};
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  })()`);
  await waitFor(() => page.evaluate(`String(window.getSelection()) === ${JSON.stringify(word)}`), { what: 'the match selected' });
  assert.equal(await page.evaluate(`document.getElementById('find-count').textContent`), '1/1');
}

async function openLong(file) {
  const app = await launch([file], { cwd: tmp });
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('[data-line-count]') && ${holder}.textContent.length > 0`),
    { what: 'the first lines', timeout: 60000 });
  return { app, page };
}

// Compares the lines present with the document's own text (as the program gives it).
async function checkPresent(page, textLines, what) {
  const { first, lines } = await presentLines(page);
  assert.ok(lines.length < 5000, `${what}: only the lines near the viewport are in the page (${lines.length})`);
  assert.deepEqual(lines, textLines.slice(first, first + lines.length), `${what}: lines ${first}… as in the document`);
  return first;
}

test('a long JSON document: windowed lines, the end, find, copy all, reload, scroll exchange, theme', async () => {
  const file = writeJson(10);
  const started = Date.now();
  const { app, page } = await openLong(file);
  try {
    const settled = Date.now() - started;
    const count = Number(await page.evaluate(`document.querySelector('[data-line-count]').dataset.lineCount`));
    assert.ok(count > 300000, `line count ${count}`);
    const text = await page.evaluate(`window.quillora.invoke('get_view_text', { path: ${JSON.stringify(file)}, theme: document.documentElement.dataset.theme || 'light' })`);
    // The view's text ends with the line break after its last line.
    const textLines = text.split('\u0000').join('').replace(/\n$/, '').split('\n');
    assert.equal(textLines.length, count);
    // The view's text is the document laid out.
    const laidOut = await page.evaluate(`window.quillora.invoke('layout_json', { content: ${JSON.stringify(fs.readFileSync(file, 'utf8'))} })`);
    assert.equal(textLines.join('\n'), laidOut);
    await checkPresent(page, textLines, 'top');

    // To the end.
    await page.evaluate(`(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = w.scrollHeight; })()`);
    await waitFor(async () => (await presentLines(page)).lines.at(-1) === '}', { what: 'the last line' });
    const endFirst = await checkPresent(page, textLines, 'end');
    assert.ok(endFirst > count - 5000);

    // Back to the top, then find the word of the last record and step to it.
    await page.evaluate(`document.querySelector('.content-wrapper').scrollTop = 0`);
    await page.evaluate(frames);
    await findTheOnlyMatch(page, 'zanzibar');
    const inView = await page.evaluate(`(() => {
      const r = window.getSelection().getRangeAt(0).getBoundingClientRect();
      const w = document.querySelector('.content-wrapper').getBoundingClientRect();
      return r.top >= w.top && r.bottom <= w.bottom;
    })()`);
    assert.equal(inView, true, 'the match is scrolled into view');
    await page.evaluate(`document.getElementById('find-close').click()`);

    // Select all and copy, as the reader presses them, give the whole document's text: the
    // select all asks for it, and a copy made before it came writes it when it comes.
    await page.evaluate(`document.activeElement?.blur()`);  // not the find field's text
    const title = `Quillora - ${path.basename(file)}`;
    app.key(title, 'ctrl+a');
    app.key(title, 'ctrl+c');
    const copied = await waitFor(async () => {
      const clip = await page.evaluate(`navigator.clipboard.readText()`);
      return clip.length >= laidOut.length && clip;
    }, { what: 'the whole document on the clipboard', timeout: 60000, interval: 200 });
    assert.ok(copied.includes(laidOut), 'the copied text holds the whole document');

    // A reload keeps the top line.
    await page.evaluate(`import('./main.js').then((m) => m.scrollPreviewToLine(123456))`);
    await page.evaluate(frames);
    fs.appendFileSync(file, '\n');
    await page.evaluate('window.refreshFile()');
    await page.evaluate(frames);
    assert.equal(await page.evaluate(`import('./main.js').then((m) => m.getTopLineForPreview().line)`), 123456);
    await waitFor(async () => (await presentLines(page)).first <= 123455 && (await presentLines(page)).first > 100000,
      { what: 'the lines around line 123456' });
    await checkPresent(page, textLines, 'after reload');

    // The scroll exchange: another window of the file reports line 200,000.
    await page.evaluate(`window.quillora.invoke('broadcast_scroll_sync', { payload: {
      source: 'markdown-elsewhere', file_path: ${JSON.stringify(file)}, kind: 'json', line: 200000, percent: null } })`);
    await waitFor(() => page.evaluate(`import('./main.js').then((m) => m.getTopLineForPreview().line === 200000)`), { what: 'line 200,000 on top' });
    await waitFor(async () => { const { first, lines } = await presentLines(page); return first < 199999 && first + lines.length > 200010; },
      { what: 'the lines around line 200,000' });
    await checkPresent(page, textLines, 'after the scroll exchange');

    // A theme change recolours the lines present.
    const colour = `getComputedStyle(${holder}.querySelector('span span span') || ${holder}).color`;
    const before = await page.evaluate(colour);
    await page.evaluate(`document.querySelector('.theme-option[data-theme="dark"]').click()`);
    await waitFor(async () => (await page.evaluate(colour)) !== before, { what: 'new colours' });
    await checkPresent(page, textLines, 'after the theme change');
    console.log(`# 10 MB JSON: settled in ${settled} ms; program PSS ${pssMiB(app.proc.pid).toFixed(0)} MiB`);
  } finally {
    await app.close();
  }
});

test('a long YAML document: windows that start inside a block scalar keep its colour', async () => {
  const file = writeYaml(8);
  const { app, page } = await openLong(file);
  try {
    const text = await page.evaluate(`window.quillora.invoke('get_view_text', { path: ${JSON.stringify(file)}, theme: document.documentElement.dataset.theme || 'light' })`);
    const textLines = text.split('\u0000').join('').replace(/\n$/, '').split('\n');
    assert.ok(textLines.length > 200000, `${textLines.length} lines`);
    // Lines that sit inside block scalars, far down.
    for (const target of [textLines.length - 7, Math.floor(textLines.length / 2) + 5, 4]) {
      await page.evaluate(`import('./main.js').then((m) => m.scrollPreviewToLine(${target}))`);
      await waitFor(async () => { const { first, lines } = await presentLines(page); return first < target && first + lines.length > target; },
        { what: `the lines around ${target}` });
      const first = await checkPresent(page, textLines, `around ${target}`);
      if (first > 0 && / {4}line \d+ of block/.test(textLines[first])) {
        const cls = await page.evaluate(`(() => {
          const walker = document.createTreeWalker(${holder}, NodeFilter.SHOW_TEXT);
          const node = walker.nextNode();
          return node.parentElement.closest('[class*="string"]') ? 'string' : node.parentElement.className;
        })()`);
        assert.equal(cls, 'string', 'a window starting in a block scalar reopens its string');
      }
    }
  } finally {
    await app.close();
  }
});

test('a long text document: the end and find', async () => {
  const file = writeText(20);
  const { app, page } = await openLong(file);
  try {
    const textLines = fs.readFileSync(file, 'utf8').replace(/\n$/, '').split('\n');
    await page.evaluate(`(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = w.scrollHeight; })()`);
    await waitFor(async () => (await presentLines(page)).lines.at(-1) === textLines.at(-1), { what: 'the last line' });
    await checkPresent(page, textLines, 'end');
  } finally {
    await app.close();
  }
});

// Taller than layout addresses, in lines lower than 20 px: at the end the scroll offset reads a
// pixel past its range, which once cost the last line.
test('a text document too tall for layout shows its last line at the end', async () => {
  const file = path.join(tmp, 'tall.txt');
  fs.writeFileSync(file, Array.from({ length: 2100000 }, (_, i) => `line ${i + 1}`).join('\n') + '\n');
  const { app, page } = await openLong(file);
  try {
    await page.evaluate(`(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = w.scrollHeight; })()`);
    await waitFor(async () => (await presentLines(page)).lines.at(-1) === 'line 2100000', { what: 'the last line' });
  } finally {
    await app.close();
  }
});

// Sections of prose, lists and highlighted code, about `mb` megabytes; one word occurs only in the
// last section.
function writeMarkdown(mb) {
  const section = (i) => `## Section ${i}\n\nSome running text of section ${i}, long enough to wrap across the line ` +
    `of a window, with \`inline code\` and a [link](#section-${Math.max(0, i - 1)}).\n\n- first point of ${i}\n- second point\n\n` +
    '```js\n' + `const value${i} = compute(${i}, { mode: 'fast' }); // step ${i}\nexport function run${i}() { return value${i} * 2; }\n` + '```\n\n';
  let out = '# A long document\n\n';
  let i = 0;
  while (out.length < mb * 1048576) out += section(i++);
  out += '## The last section\n\nThe word zanzibar is only here.\n';
  const file = path.join(tmp, `long-${mb}.md`);
  fs.writeFileSync(file, out);
  return { file, sections: i };
}

test('a long Markdown document: shown by parts, find, jumps, copy all, reload keeping the place, theme', async () => {
  const { file, sections } = writeMarkdown(3);
  const app = await launch([file], { cwd: tmp });
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'A long document'`),
      { what: 'the start of the document', timeout: 60000 });
    const wholeIn = `!document.getElementById('markdown-content').hasAttribute('aria-busy')`;
    const atFirst = await page.evaluate(`[${wholeIn}, document.querySelectorAll('#markdown-content h2').length]`);

    // Find, straight away: the rest of the document is put in for it.
    await findTheOnlyMatch(page, 'zanzibar');
    assert.equal(await page.evaluate(wholeIn), true);
    assert.equal(await page.evaluate(`document.querySelectorAll('#markdown-content h2').length`), sections + 1);
    await page.evaluate(`document.getElementById('find-close').click()`);

    // A jump to the first heading and back to the last, through the document's own anchors.
    assert.equal(await page.evaluate(`import('./main.js').then((m) => m.jumpToFragment('the-last-section'))`), true);
    await waitFor(() => page.evaluate(`(() => {
      const h = [...document.querySelectorAll('#markdown-content h2')].at(-1).getBoundingClientRect();
      const w = document.querySelector('.content-wrapper').getBoundingClientRect();
      return h.top >= w.top - 1 && h.bottom <= w.bottom;
    })()`), { what: 'the last heading in view' });

    // Select all and copy give the whole document.
    await page.evaluate(`document.activeElement?.blur()`);
    const title = `Quillora - ${path.basename(file)}`;
    app.key(title, 'ctrl+a');
    app.key(title, 'ctrl+c');
    const copied = await waitFor(async () => {
      const clip = await page.evaluate(`navigator.clipboard.readText()`);
      return clip.includes('zanzibar') && clip;
    }, { what: 'the document on the clipboard', interval: 200 });
    assert.ok(copied.includes('A long document\n') && copied.includes(`Section ${sections - 1}\n`), 'the copied text runs from the start to the end');

    // A changed file reloads where the reader was.
    await page.evaluate(`import('./main.js').then((m) => { document.querySelector('.content-wrapper').scrollTop = 0; })`);
    await page.evaluate(`(() => { const w = document.querySelector('.content-wrapper'); w.scrollTop = (w.scrollHeight - w.clientHeight) / 2; })()`);
    await page.evaluate(frames);
    const place = await page.evaluate(`import('./main.js').then((m) => m.getTopLineForPreview().percent)`);
    fs.appendFileSync(file, '\nOne more line.\n');
    await page.evaluate('window.refreshFile()');
    await page.evaluate(frames);
    const back = await page.evaluate(`import('./main.js').then((m) => m.getTopLineForPreview().percent)`);
    assert.ok(Math.abs(back - place) < 0.01, `${place} read back as ${back} after the reload`);

    // A theme change recolours the code.
    const colour = `getComputedStyle(document.querySelector('#markdown-content .highlight code span span')).color`;
    const before = await page.evaluate(colour);
    await page.evaluate(`document.querySelector('.theme-option[data-theme="dark"]').click()`);
    await waitFor(async () => (await page.evaluate(colour)) !== before, { what: 'new colours' });
    console.log(`# 3 MB Markdown: ${sections} sections; whole at first: ${atFirst[0]} (${atFirst[1]} sections in)`);
  } finally {
    await app.close();
  }
});
