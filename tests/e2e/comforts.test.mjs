// Desktop comforts in the real program, with real keys and the real menu: zoom in one window
// applies to all and survives a restart; F11 (under a window manager, which full screen needs);
// Export as HTML reads the same in Chromium, and Export as PDF and printing to a file give text;
// Open Recent after a restart; files dragged from another program onto a window open each in its
// own window; find inside a PDF through the window's find bar.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { binary, ensureDisplay, fixtures, launch, repoRoot, sleep, stopDisplay, waitFor } from './lib/app.mjs';

// The drag source beside the program in its build tree (tests/e2e/tools/drag_source.cpp).
const dragSource = path.join(path.dirname(binary), '../tests/cpp/drag_source');

let windowManager = null;
after(() => {
  windowManager?.kill();
  stopDisplay();
});

const SENTENCE = 'A known sentence about quiet lighthouses';

function makeFixture() {
  const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-comforts-')));
  const note = path.join(tmp, 'note.md');
  fs.copyFileSync(path.join(repoRoot, 'app/resources/icons/32x32.png'), path.join(tmp, 'pic.png'));
  fs.writeFileSync(note, `# Export me\n\n${SENTENCE}, and **bold** words.\n\n![pic](pic.png)\n\n\`\`\`js\nconst x = 1;\n\`\`\`\n\n| a | b |\n|---|---|\n| 1 | 2 |\n`);
  const other = path.join(tmp, 'other.md');
  fs.writeFileSync(other, '# Other\n\nThe second document.\n');
  fs.copyFileSync(path.join(fixtures, 'viewer/doc.pdf'), path.join(tmp, 'doc.pdf'));
  const data = path.join(tmp, 'data');
  fs.mkdirSync(data);
  return { tmp, note, other, pdf: path.join(tmp, 'doc.pdf'), data };
}

// xdotool on the program's display, and the window of a title.
function desktop(app) {
  const env = { ...process.env, DISPLAY: app.display };
  const x = (...args) => execFileSync('xdotool', args, { env }).toString().trim();
  const windowOf = (title) => waitFor(() => {
    try {
      return x('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    } catch (e) {
      return null;
    }
  }, { what: `the window "${title}"` });
  return {
    x,
    windowOf,
    // Opens the File menu with the mouse (it has no mnemonic of its own here) and presses keys in it.
    async fileMenu(title, ...keys) {
      const id = await windowOf(title);
      x('windowactivate', '--sync', id);
      x('mousemove', '--window', id, '18', '8', 'click', '1');
      await sleep(400);
      for (const key of keys) {
        x('key', key);
        await sleep(300);
      }
    },
    // The dialog that opened last takes Return (its suggested file, or Print).
    async acceptDialog() {
      await sleep(1200);
      x('key', 'Return');
    },
  };
}

const zoomOf = (page) => page.evaluate('window.devicePixelRatio');
const labelOf = (file) => `markdown-file-${Buffer.from(file).toString('base64url')}`;

async function shownPage(app, match, selector) {
  const page = await app.page(match, { timeout: 30000 });
  await waitFor(() => page.evaluate(`!!document.querySelector(${JSON.stringify(selector)})`), { what: selector, timeout: 30000 });
  return page;
}

const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-']).toString().replace(/\s+/g, ' ');

test('zoom, full screen, export, printing, recent files and find in a PDF, across a restart', { timeout: 240000 }, async () => {
  const f = makeFixture();
  const display = await ensureDisplay();
  windowManager = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await sleep(500);
  const env = { QUILLORA_DATA_DIR: f.data };

  let app = await launch([f.note], { cwd: f.tmp, env });
  const failing = (err) => {
    console.error(app.stderr.split('\n').filter((l) => /fail|error|refused/i.test(l)).join('\n'));
    throw err;
  };
  try {
    const d = desktop(app);
    const note = await shownPage(app, labelOf(f.note), '#markdown-content h1');
    await note.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(f.other)} })`);
    const other = await shownPage(app, labelOf(f.other), '#markdown-content h1');

    // Zoom in one window: every window follows. Ctrl++ (Shift and '=') and Ctrl+wheel step too.
    const noteWindow = await d.windowOf('Quillora - note.md');
    app.key('Quillora - note.md', 'ctrl+equal');
    await waitFor(async () => (await zoomOf(note)) === 1.125, { what: 'Ctrl+= to zoom in' });
    app.key('Quillora - note.md', 'ctrl+plus');
    await waitFor(async () => (await zoomOf(note)) === 1.25, { what: 'Ctrl++ to zoom in' });
    for (const page of [note, other]) assert.equal(await zoomOf(page), 1.25);
    d.x('mousemove', '--window', noteWindow, '400', '400');
    d.x('keydown', 'ctrl');
    d.x('click', '4');
    d.x('keyup', 'ctrl');
    await waitFor(async () => (await zoomOf(note)) === 1.5, { what: 'Ctrl+wheel to zoom in' });
    app.key('Quillora - note.md', 'ctrl+0');
    await waitFor(async () => (await zoomOf(other)) === 1, { what: 'Ctrl+0 to reset' });
    app.key('Quillora - note.md', 'ctrl+minus');
    await waitFor(async () => (await zoomOf(other)) === 0.875, { what: 'Ctrl+- to zoom out' });
    app.key('Quillora - note.md', 'ctrl+equal', 'ctrl+equal', 'ctrl+equal');
    await waitFor(async () => (await zoomOf(other)) === 1.25, { what: 'three steps in' });
    const stored = JSON.parse(fs.readFileSync(path.join(f.data, '.quillora.dat'), 'utf8'));
    assert.equal(stored.preferences.font_size, 20);

    // Full screen and back.
    const screen = { width: 1280, height: 1024 };
    const size = () => note.evaluate('[window.innerWidth, window.outerHeight]');
    const before = await size();
    app.key('Quillora - note.md', 'F11');
    await waitFor(async () => (await note.evaluate('window.outerWidth')) === screen.width, { what: 'F11 to fill the screen' });
    app.key('Quillora - note.md', 'F11');
    await waitFor(async () => (await size())[0] === before[0], { what: 'F11 to leave full screen' });

    // Export as HTML: one file, no script, that Chromium shows with the same text and colours, with
    // the local image the reader let show.
    app.key('Quillora - note.md', 'ctrl+0');
    await note.evaluate(`document.getElementById('local-images-show').click()`);
    await waitFor(() => note.evaluate(`document.querySelector('#markdown-content img').naturalWidth > 0`), { what: 'the image shown' });
    await d.fileMenu('Quillora - note.md', 'x');
    await d.acceptDialog();
    const html = path.join(f.tmp, 'note.html');
    await waitFor(() => fs.existsSync(html) && fs.statSync(html).size > 0, { what: 'the exported HTML' });
    await sleep(300);
    const exported = fs.readFileSync(html, 'utf8');
    assert.doesNotMatch(exported, /<script|\son\w+=/i);
    assert.match(exported, new RegExp(SENTENCE));
    assert.match(exported, /<img src="data:image\/png;base64,iVBORw0KGgo[^"]+" data-target="pic.png"/);
    const look = () => {
      const body = document.querySelector('#markdown-content');
      const code = body.querySelector('pre');
      const keyword = body.querySelector('pre span');
      const style = (el) => { const s = getComputedStyle(el); return [s.color, s.backgroundColor]; };
      return { text: body.innerText, body: [getComputedStyle(body).color, getComputedStyle(document.documentElement).backgroundColor], code: style(code), keyword: getComputedStyle(keyword).color };
    };
    const shown = await note.evaluate(`(${look})()`);
    const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
    try {
      const page = await browser.newPage();
      await page.goto(`file://${html}`);
      assert.deepEqual(await page.evaluate(look), shown);
    } finally {
      await browser.close();
    }

    // Export as PDF, and a print to a file from the print dialog: text, margins, well under 1 MB.
    await d.fileMenu('Quillora - note.md', 'd');
    await d.acceptDialog();
    const pdf = path.join(f.tmp, 'note.pdf');
    await waitFor(() => fs.existsSync(pdf) && fs.statSync(pdf).size > 0, { what: 'the exported PDF' });
    await sleep(300);
    assert.match(pdfText(pdf), new RegExp(SENTENCE));
    assert.ok(fs.statSync(pdf).size < 1024 * 1024, `${fs.statSync(pdf).size} bytes`);
    assert.doesNotMatch(pdfText(pdf), /Open|Theme|Outline/, 'no toolbar');
    const printed = path.join(app.home, 'print.pdf');
    app.key('Quillora - note.md', 'ctrl+p');
    await d.acceptDialog();
    await waitFor(() => fs.existsSync(printed) && fs.statSync(printed).size > 0, { what: 'the printed PDF' });
    await sleep(300);
    assert.match(pdfText(printed), new RegExp(SENTENCE));
    assert.ok(fs.statSync(printed).size < 1024 * 1024, `${fs.statSync(printed).size} bytes`);

    app.key('Quillora - note.md', 'ctrl+equal', 'ctrl+equal');
    await waitFor(async () => (await zoomOf(other)) === 1.25, { what: 'the zoom to keep' });
  } catch (err) {
    failing(err);
  } finally {
    await app.close();
  }

  // After a restart: the zoom is back, and Open Recent lists both documents, the last opened first.
  app = await launch([], { cwd: f.tmp, env });
  try {
    const d = desktop(app);
    const empty = await shownPage(app, 'markdown-', '#markdown-content');
    await waitFor(async () => (await zoomOf(empty)) === 1.25, { what: 'the zoom kept from the last run' });
    await d.fileMenu('Quillora', 'r', '1');
    const reopened = await shownPage(app, labelOf(f.other), '#markdown-content h1');
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(f.data, '.quillora.dat'), 'utf8')).recent_files, [f.other, f.note]);

    // Dragged from another program onto the window: the new file opens in a window of its own, the
    // one already shown comes forward, as from the command line.
    const third = path.join(f.tmp, 'third.md');
    fs.writeFileSync(third, '# Third\n');
    const source = spawn(dragSource, [third, f.other], { env: { ...process.env, DISPLAY: app.display }, stdio: 'ignore' });
    try {
      const from = await d.windowOf('drag-source');
      const to = await d.windowOf('Quillora - other.md');
      const at = (id) => Object.fromEntries(d.x('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
      const a = at(from);
      const b = at(to);
      d.x('mousemove', String(a.X + 60), String(a.Y + 60));
      d.x('mousedown', '1');
      await sleep(300);
      for (let i = 1; i <= 10; i++) {
        d.x('mousemove', String(Math.round(a.X + 60 + ((b.X + 400 - a.X - 60) * i) / 10)), String(Math.round(a.Y + 60 + ((b.Y + 300 - a.Y - 60) * i) / 10)));
        await sleep(50);
      }
      await sleep(200);
      d.x('mouseup', '1');
      await shownPage(app, labelOf(third), '#markdown-content h1');
      assert.equal((await app.labels()).filter((l) => l === labelOf(f.other)).length, 1, 'the shown document is not opened twice');
    } finally {
      source.kill();
    }

    // A PDF: titled by its file name, and Ctrl+F searches inside it.
    await reopened.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(f.pdf)} })`);
    const pdfPage = await shownPage(app, labelOf(f.pdf), 'embed.pdf-embed');
    await waitFor(() => app.windowTitles().includes('Quillora - doc.pdf'), { what: 'the PDF window' });
    assert.match(await pdfPage.evaluate(`document.querySelector('embed').src`), /^quillora:\/\/localhost\/result\/[0-9a-f]{32}\/doc\.pdf$/);
    await sleep(1500);  // the PDF viewer has loaded
    app.key('Quillora - doc.pdf', 'ctrl+f');
    await sleep(500);
    d.x('type', 'fixture');
    await waitFor(async () => (await pdfPage.evaluate(`document.getElementById('find-bar-status').textContent`)) === 'Match 1 of 1',
      { what: 'the word found in the PDF' });
    d.x('key', 'ctrl+a');
    d.x('type', 'absent');
    await waitFor(async () => (await pdfPage.evaluate(`document.getElementById('find-bar-status').textContent`)) === 'No matches',
      { what: 'a word the PDF does not hold' });
  } catch (err) {
    failing(err);
  } finally {
    await app.close();
    fs.rmSync(f.tmp, { recursive: true, force: true });
  }
});
