// Screenshots of the local-images bar, for looking at: a README with local images in each theme
// (system under a light and a dark colour scheme), then the same document after "Show", with its
// missing and refused images standing as their alternative text.
// Usage: node bench/program/local-images-screenshots.mjs [OUT_DIR]   (default out/local-images-shots)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/local-images-shots'));
fs.mkdirSync(out, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-images-shots-'));
execFileSync('git', ['init', '-q', work]);
fs.mkdirSync(path.join(work, 'docs/img'), { recursive: true });
fs.copyFileSync(path.join(repoRoot, 'app/resources/icons/128x128.png'), path.join(work, 'docs/img/shot.png'));
fs.copyFileSync(path.join(repoRoot, 'app/resources/icons/32x32.png'), path.join(work, 'logo.png'));
fs.writeFileSync(path.join(work, 'docs/diagram.svg'),
  '<svg xmlns="http://www.w3.org/2000/svg" width="160" height="60"><rect width="160" height="60" rx="8" fill="#4078f2"/>'
  + '<text x="80" y="36" font-size="18" text-anchor="middle" fill="#fff">diagram.svg</text></svg>\n');
fs.writeFileSync(path.join(work, 'docs/fake.png'), 'not a picture\n');
const readme = path.join(work, 'docs/README.md');
fs.writeFileSync(readme, '# Project\n\nA screenshot: ![The main window](img/shot.png)\n\nThe logo from the top of the repository: '
  + '![logo](../logo.png)\n\n![A diagram](diagram.svg)\n\nMissing: ![a screenshot that is not there](missing.png). '
  + 'Not an image: ![fake picture](fake.png).\n');

const app = await launch([readme], { cwd: work });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.getElementById('local-images-bar') && !document.getElementById('local-images-bar').hidden`),
    { what: 'the bar', timeout: 30000 });
  const { shot, setScheme, setTheme } = screenControls(page, out);
  for (const theme of ['light', 'dark', 'drac']) {
    await setTheme(theme);
    await shot(`bar-${theme}`);
  }
  await setTheme('system');
  for (const scheme of ['light', 'dark']) {
    await setScheme(scheme);
    await shot(`bar-system-${scheme}`);
  }
  await setScheme('light');
  await setTheme('light');
  await page.evaluate(`document.getElementById('local-images-show').click()`);
  await waitFor(() => page.evaluate(`document.querySelectorAll('.local-image-alt').length === 2`), { what: 'the images' });
  await shot('shown-light');
  await setTheme('dark');
  await shot('shown-dark');
} finally {
  await app.close();
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
