// Screenshots of the desktop comforts, for looking at: the zoom indicator, File > Open Recent,
// the PDF find bar, and a document exported as HTML in each of the four themes as Chromium shows it.
// Usage: node bench/program/comforts-screenshots.mjs [OUT_DIR]   (default out/comforts-shots)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/comforts-shots'));
fs.mkdirSync(out, { recursive: true });
const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-comforts-shots-')));
const note = path.join(tmp, 'note.md');
fs.copyFileSync(path.join(repoRoot, 'tests/fixtures/viewer/rich.md'), note);
const other = path.join(tmp, 'other.md');
fs.writeFileSync(other, '# Other\n\nThe second document.\n');
fs.copyFileSync(path.join(repoRoot, 'tests/fixtures/viewer/doc.pdf'), path.join(tmp, 'doc.pdf'));

const app = await launch([note], { cwd: tmp, env: { QUILLORA_DATA_DIR: path.join(tmp, 'data') } });
const env = { ...process.env, DISPLAY: app.display };
const x = (...args) => execFileSync('xdotool', args, { env }).toString().trim();
const windowOf = (title) => waitFor(() => { try { return x('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0]; } catch (e) { return null; } }, { what: title });
// The window as the screen shows it (Qt's own widgets over the page included).
async function grab(title, name) {
  const id = await windowOf(title);
  const geo = Object.fromEntries(x('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  const file = path.join(out, `${name}.png`);
  execFileSync('import', ['-window', 'root', '-crop', `${geo.WIDTH}x${geo.HEIGHT}+${geo.X}+${geo.Y}`, '+repage', file], { env });
  console.log(file);
}
async function fileMenu(title, ...keys) {
  const id = await windowOf(title);
  x('windowfocus', '--sync', id);
  x('mousemove', '--window', id, '18', '8', 'click', '1');
  await sleep(400);
  for (const key of keys) {
    x('key', key);
    await sleep(400);
  }
}

try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'render', timeout: 30000 });
  const title = 'Quillora - note.md';
  await windowOf(title);
  await page.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(other)} })`);
  await windowOf('Quillora - other.md');
  await sleep(1000);

  app.key(title, 'ctrl+equal', 'ctrl+equal');
  await sleep(300);
  await grab(title, 'zoom-indicator');
  app.key(title, 'ctrl+0');
  await sleep(1500);

  await fileMenu(title, 'r');
  await grab(title, 'recent-menu');
  x('key', 'Escape');
  x('key', 'Escape');
  await sleep(300);

  const { setTheme } = screenControls(page, out);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
  try {
    for (const theme of ['light', 'dark', 'system', 'drac']) {
      await setTheme(theme);
      await sleep(300);
      const exported = path.join(tmp, 'note.html');
      fs.rmSync(exported, { force: true });
      await fileMenu(title, 'x');
      await sleep(1200);
      x('key', 'Return');
      await waitFor(() => fs.existsSync(exported), { what: 'the export' });
      const view = await browser.newPage({ viewport: { width: 900, height: 900 } });
      await view.goto(`file://${exported}`);
      await sleep(300);
      const file = path.join(out, `exported-html-${theme}.png`);
      await view.screenshot({ path: file });
      console.log(file);
      await view.close();
    }
  } finally {
    await browser.close();
  }

  await page.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(path.join(tmp, 'doc.pdf'))} })`);
  await windowOf('Quillora - doc.pdf');
  await sleep(2500);
  app.key('Quillora - doc.pdf', 'ctrl+f');
  await sleep(300);
  x('type', 'fixture');
  await sleep(800);
  await grab('Quillora - doc.pdf', 'pdf-find');
} finally {
  await app.close();
  stopDisplay();
  fs.rmSync(tmp, { recursive: true, force: true });
}
