// Screenshots of the shortcuts sheet for looking at: a viewer on the contents fixture with the
// sheet open in light, dark, drac, and system under a light and a dark colour scheme, a narrow
// window.
// Usage: node bench/program/shortcut-sheet-screenshots.mjs [OUT_DIR]   (default out/shortcut-sheet-shots)
import fs from 'node:fs';
import path from 'node:path';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/shortcut-sheet-shots'));
fs.mkdirSync(out, { recursive: true });
const dir = path.join(repoRoot, 'tests/fixtures/contents');
const file = path.join(dir, 'README.md');

const app = await launch([file], { cwd: dir });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'render', timeout: 30000 });
  const { shot, setScheme, setTheme } = screenControls(page, out);
  // F1 through Qt, as a user presses it.
  const openSheet = async () => app.key('Quillora - README.md', 'F1');
  for (const [theme, scheme] of [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']]) {
    await setScheme(scheme);
    await setTheme(theme);
    await sleep(200);
    await openSheet();
    await waitFor(() => page.evaluate(`!!document.querySelector('#shortcut-sheet:not([hidden])')`), { what: 'the sheet' });
    await shot(`sheet-${theme}${theme === 'system' ? `-${scheme}` : ''}`);
    app.key('Quillora - README.md', 'Escape');
    await waitFor(() => page.evaluate(`!document.querySelector('#shortcut-sheet:not([hidden])')`), { what: 'the sheet to close' });
  }
  await setScheme('light');
  await setTheme('dark');
  await page.send('Emulation.setDeviceMetricsOverride', { width: 600, height: 700, deviceScaleFactor: 1, mobile: false });
  await openSheet();
  await waitFor(() => page.evaluate(`!!document.querySelector('#shortcut-sheet:not([hidden])')`), { what: 'the sheet' });
  await shot('sheet-narrow-600');
  await page.send('Emulation.clearDeviceMetricsOverride');
} finally {
  await app.close();
  stopDisplay();
}
