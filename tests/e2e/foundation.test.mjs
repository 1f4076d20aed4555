// The program end to end: command line, first window, bridge, rendering and screenshots.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { binary, fixtures, launch, pngIsBlank, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const HELP = [
  'Quillora - Fast Markdown viewer and editor',
  '',
  'USAGE:',
  '    quillora [FILE]',
  '',
  'OPTIONS:',
  '    -h, --help       Print help information',
  '    -v, --version    Print version information',
  '',
  'EXAMPLES:',
  '    quillora README.md     Open README.md in Quillora',
  '    quillora               Launch Quillora without opening a file',
  '',
].join('\n');

const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');

test('informational options print exactly and start nothing', () => {
  const env = { ...process.env, DISPLAY: '', QT_QPA_PLATFORM: 'none-such' };  // a window start would fail
  for (const [args, out] of [
    [['-h'], HELP], [['--help', 'x.md'], HELP], [['-v'], 'Quillora 1.4.4\n'], [['--version'], 'Quillora 1.4.4\n'],
  ]) {
    const r = spawnSync(binary, args, { env, encoding: 'utf8', timeout: 5000 });
    assert.equal(r.status, 0, `${args}: ${r.stderr}`);
    assert.equal(r.stdout, out);
    assert.equal(r.stderr, '');
  }
});

test('a closed standard output is silent; a broken pipe is an error', () => {
  const closed = spawnSync('sh', ['-c', `"${binary}" -v >&-`], { encoding: 'utf8' });
  assert.equal(closed.status, 0);
  assert.equal(closed.stderr, '');
  const broken = spawnSync('bash', ['-c', `set -o pipefail; ( sleep 0.2; "${binary}" --help ) | true`], { encoding: 'utf8' });
  assert.notEqual(broken.status, 0);
  assert.match(broken.stderr, /Broken pipe/);
});

test('a document opens in its own window, rendered, titled and shown', async () => {
  const app = await launch(['sample.md', '--help']);
  try {
    const page = await app.page('markdown-file-');
    assert.equal(await page.evaluate('window.quillora.currentWindow.label'), labelFor(path.join(fixtures, 'sample.md')));
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Sample Document'`),
      { what: 'the rendered heading' });
    assert.equal(await page.evaluate(`document.querySelectorAll('#markdown-content script').length`), 0);
    assert.equal(await page.evaluate(`document.querySelectorAll('#markdown-content table td').length`), 2);
    await waitFor(() => app.windowTitles().includes('Quillora - sample.md'), { what: 'the window title' });
    assert.equal(await page.evaluate(`window.quillora.invoke('get_file_path_from_window_label')`), path.join(fixtures, 'sample.md'));

    const refusal = await page.evaluate(`window.quillora.invoke('render_file_to_html', { path: 'x.md' }).then(() => 'resolved', (e) => e)`);
    assert.equal(refusal, 'invalid args `theme` for command `render_file_to_html`: command render_file_to_html missing required key theme');
    assert.equal(await page.evaluate(`window.quillora.invoke('Show_window', {}).catch((e) => e)`), 'Command Show_window not found');

    const shot = await page.send('Page.captureScreenshot', { format: 'png' });
    const file = path.join(os.tmpdir(), `quillora-shot-${process.pid}.png`);
    fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
    assert.equal(pngIsBlank(file), false);
    fs.rmSync(file);
  } finally {
    await app.close();
  }
});

test('without a document one empty window shows the welcome block', async () => {
  const app = await launch([]);
  try {
    const page = await app.page('markdown-');
    const label = await page.evaluate('window.quillora.currentWindow.label');
    assert.match(label, /^markdown-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await waitFor(() => page.evaluate(`document.querySelector('.welcome-message h1')?.textContent === 'Welcome to Quillora'`),
      { what: 'the welcome block' });
    assert.equal(await page.evaluate(`window.quillora.invoke('get_file_path_from_window_label')`), null);
    await waitFor(() => app.windowTitles().includes('Quillora'), { what: 'the visible empty window' });
  } finally {
    await app.close();
  }
});

test('a missing file opens its window with the stat error', async () => {
  const app = await launch(['-xy']);  // not an option: a document path relative to the working directory
  try {
    const page = await app.page('markdown-file-');
    const text = await waitFor(() => page.evaluate(`document.querySelector('#markdown-content pre')?.textContent`),
      { what: 'the error block' });
    assert.match(text, /^Failed to stat file: No such file or directory/);
    await waitFor(() => app.windowTitles().includes('Quillora - -xy'), { what: 'the window title' });
  } finally {
    await app.close();
  }
});

test('closing the last window ends the program with status 0', async () => {
  const app = await launch(['sample.md']);
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'render' });
    page.evaluate('window.quillora.currentWindow.close()').catch(() => {});
    const { code } = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r({ code: 'timeout' }), 10000))]);
    assert.equal(code, 0);
  } finally {
    await app.close();
  }
});
