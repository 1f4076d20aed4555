// Screenshots of READMEs' raw HTML in the real window, in all four themes, for looking at: the
// excalidraw README's centred header (from ../shared/corpus/github, when present), Node's buffer
// documentation's 2³² (when Debian's nodejs docs are installed) and a document of GitHub's
// constructs: a details element opened by a click, a dark-theme picture, right-to-left text.
//
//   node bench/program/raw-html-screenshots.mjs [OUT_DIR]     (default out/raw-html-screenshots)
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { launch, repoRoot, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';
import { screenControls } from '../lib/screens.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/raw-html-screenshots'));
fs.mkdirSync(out, { recursive: true });
const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');

const server = http.createServer((req, res) => {
  const dark = req.url.includes('dark');
  res.writeHead(200, { 'content-type': 'image/svg+xml' });
  res.end(`<svg xmlns="http://www.w3.org/2000/svg" width="240" height="60"><rect width="240" height="60" fill="${dark ? '#222' : '#eee'}"/>` +
    `<text x="20" y="38" font-size="22" fill="${dark ? '#fff' : '#000'}">${dark ? 'dark logo' : 'light logo'}</text></svg>`);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-rawhtml-shots-'));
const constructs = path.join(dir, 'constructs.md');
fs.writeFileSync(constructs, `<div align="center">
  <picture>
    <source media="(prefers-color-scheme: dark)" srcset="${origin}/dark.svg">
    <img alt="logo" src="${origin}/light.svg">
  </picture>
  <h1>Project</h1>
  <p><b>A tagline</b> · <a href="https://example.com">site</a> · <kbd>Ctrl</kbd>+<kbd>K</kbd></p>
</div>

The limit is 2<sup>32</sup> bytes; H<sub>2</sub>O.

<details>
<summary>Click to open</summary>

Hidden **words** inside.

</details>

<p dir="rtl">مرحبا بالعالم، هذه فقرة من اليمين إلى اليسار.</p>

<table><tr><th>Key</th><th>Action</th></tr><tr><td><kbd>Ctrl</kbd>+<kbd>C</kbd></td><td>Copy</td></tr></table>
`);
const documents = [['constructs', constructs]];
const excalidraw = path.resolve(repoRoot, '../../shared/corpus/github/excalidraw+excalidraw/README.md');
if (fs.existsSync(excalidraw)) documents.push(['excalidraw', excalidraw]);
if (fs.existsSync('/usr/share/doc/nodejs/api/buffer.md')) {
  // A copy: the installed file is a link into another folder.
  fs.copyFileSync('/usr/share/doc/nodejs/api/buffer.md', path.join(dir, 'buffer.md'));
  documents.push(['node-buffer', path.join(dir, 'buffer.md')]);
}

const app = await launch([constructs], { cwd: dir });
try {
  for (const [name, file] of documents) {
    if (file !== constructs) {
      const first = await app.page(labelFor(constructs));
      await first.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(file)} })`);
    }
    const page = await app.page(labelFor(file));
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content').children.length > 0`), { what: name, timeout: 30000 });
    const screens = screenControls(page, out);
    if (name === 'node-buffer') {
      // A long document goes in a part at a time: its last superscript is there once all of it is.
      await waitFor(() => page.evaluate(`document.querySelectorAll('#markdown-content sup').length > 0`), { what: 'the superscripts', timeout: 30000 });
      await page.evaluate(`(() => { const s = [...document.querySelectorAll('#markdown-content sup')].at(-1); s.scrollIntoView({ block: 'center' }); return true; })()`);
    }
    if (name === 'constructs') await page.evaluate(`document.querySelector('#markdown-content summary').click()`);
    for (const theme of ['light', 'dark', 'drac', 'system']) {
      await screens.setTheme(theme);
      await screens.shot(`${name}-${theme}`);
    }
  }
} finally {
  await app.close();
  stopDisplay();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
