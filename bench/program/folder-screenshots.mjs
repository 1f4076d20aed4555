// Screenshots of a folder of documents in every theme, for looking at: a README with local images
// (the bar under the toolbar), the outline panel open, the refresh button's menu open and the
// notice of a refused link, in light, dark, drac, and system under a dark colour scheme.
// Usage: node bench/program/folder-screenshots.mjs [OUT_DIR]   (default out/folder-shots)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/folder-shots'));
fs.mkdirSync(out, { recursive: true });
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-folder-shots-'));

// A 2×2 PNG, so the README has a real local image to count.
function png() {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4); sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13); header.writeUInt32BE(2, 0); header.writeUInt32BE(2, 4); header[8] = 8; header[9] = 2;
  const rows = Buffer.from([0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0]);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

fs.writeFileSync(path.join(dir, 'shot.png'), png());
fs.writeFileSync(path.join(dir, 'README.md'), [
  '# Project', '', '![A screenshot](shot.png) ![The logo](logo.png)', '', '- [Guide](guide.md)', '- [Missing page](missing.md)', '',
  '## Install', '', 'Steps.', '', '### From source', '', 'More steps.', '', '## Usage', '', 'Text[^1].', '', '## Licence', '', 'Free.', '',
  '[^1]: A footnote.', '',
].join('\n'));

const app = await launch([path.join(dir, 'README.md')], { cwd: dir });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1') && !document.getElementById('outline-btn').hidden`),
    { what: 'render', timeout: 30000 });
  const { shot, setScheme, setTheme } = screenControls(page, out);
  const stage = () => page.evaluate(`(() => {
    document.querySelector('#markdown-content a[data-target="missing.md"]').click();
    document.getElementById('refresh-btn').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
  })()`);

  await page.evaluate(`document.getElementById('outline-btn').click()`);
  for (const [name, theme, scheme] of [['light', 'light', 'light'], ['dark', 'dark', 'light'], ['drac', 'drac', 'light'], ['system-dark', 'system', 'dark']]) {
    await setScheme(scheme);
    await setTheme(theme);
    await stage();
    await waitFor(() => page.evaluate(`!!document.querySelector('.notice')`), { what: 'the notice' });
    await shot(name);
    await page.evaluate(`document.getElementById('refresh-menu').classList.remove('show')`);
  }
} finally {
  await app.close();
  stopDisplay();
  fs.rmSync(dir, { recursive: true, force: true });
}
