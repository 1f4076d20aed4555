// Screenshots of the viewer in every theme, for looking at: a rich Markdown document, a JSON, a
// YAML and a text file and a PDF, each in light, dark, drac, and system under a light and a dark
// colour scheme, plus the theme menu and find overlay open together and a narrow window.
// Usage: node bench/program/viewer-screenshots.mjs [OUT_DIR]   (default out/viewer-shots)
import fs from 'node:fs';
import path from 'node:path';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/viewer-shots'));
fs.mkdirSync(out, { recursive: true });
const dir = path.join(repoRoot, 'tests/fixtures/viewer');

const app = await launch([path.join(dir, 'rich.md')], { cwd: dir });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'render', timeout: 30000 });
  const { shot, setScheme, setTheme } = screenControls(page, out);
  const open = (file) => page.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(path.join(dir, file))}))`);
  const scroll = (top) => page.evaluate(`document.querySelector('.content-wrapper').scrollTop = ${top}`);

  const looks = [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']];
  for (const file of ['rich.md', 'data.json', 'config.yaml', 'notes.txt']) {
    await open(file);
    for (const [theme, scheme] of looks) {
      await setScheme(scheme);
      await setTheme(theme);
      await sleep(200);
      const stem = `${path.basename(file).replace('.', '-')}-${theme}${theme === 'system' ? `-${scheme}` : ''}`;
      await scroll(0);
      await shot(stem);
      if (file === 'rich.md') {
        await scroll(1000);
        await shot(`${stem}-lower`);
      }
    }
  }
  await setScheme('light');
  await setTheme('light');
  await open('rich.md');
  await page.evaluate(`document.getElementById('find-btn').click(); document.getElementById('theme-btn').click();
    document.getElementById('refresh-indicator').classList.add('show')`);
  await shot('overlays');
  await page.evaluate(`document.getElementById('find-close').click(); document.getElementById('theme-menu').classList.remove('show')`);
  await page.send('Emulation.setDeviceMetricsOverride', { width: 700, height: 700, deviceScaleFactor: 1, mobile: false });
  await shot('narrow-700');
  await page.send('Emulation.clearDeviceMetricsOverride');
  await open('doc.pdf');
  await sleep(1500);
  await shot('pdf');
} finally {
  await app.close();
  stopDisplay();
}
