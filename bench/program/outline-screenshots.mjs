// Screenshots of the outline panel in every theme, for looking at: the contents fixture with the
// panel open and the view scrolled into a section (the entry of the section read marked, another
// with the keyboard focus), in light, dark, drac, and system under a light and a dark colour
// scheme, plus a narrow window.
// Usage: node bench/program/outline-screenshots.mjs [OUT_DIR]   (default out/outline-shots)
import fs from 'node:fs';
import path from 'node:path';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/outline-shots'));
fs.mkdirSync(out, { recursive: true });
const dir = path.join(repoRoot, 'tests/fixtures/contents');

const app = await launch([path.join(dir, 'README.md')], { cwd: dir });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1') && !document.getElementById('outline-btn').hidden`),
    { what: 'render', timeout: 30000 });
  const { shot, setScheme, setTheme } = screenControls(page, out);

  await page.evaluate(`document.getElementById('outline-btn').click()`);
  // The section read is "Usage: the basics!"; the keyboard focus two entries below it.
  await page.evaluate(`(() => {
    const view = document.querySelector('.content-wrapper');
    const heading = [...document.querySelectorAll('#markdown-content h2')].find((h) => h.textContent.startsWith('Usage'));
    view.scrollTop += heading.getBoundingClientRect().top - view.getBoundingClientRect().top - 4;
  })()`);
  await sleep(200);
  await page.evaluate(`document.querySelector('.outline-item.current').focus()`);
  for (const key of ['ArrowDown', 'ArrowDown']) {
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code: key, windowsVirtualKeyCode: key === 'ArrowDown' ? 40 : 38 });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code: key, windowsVirtualKeyCode: key === 'ArrowDown' ? 40 : 38 });
  }
  for (const [theme, scheme] of [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']]) {
    await setScheme(scheme);
    await setTheme(theme);
    await sleep(200);
    await shot(`outline-${theme}${theme === 'system' ? `-${scheme}` : ''}`);
  }
  await setScheme('light');
  await setTheme('light');
  await page.send('Emulation.setDeviceMetricsOverride', { width: 700, height: 700, deviceScaleFactor: 1, mobile: false });
  await shot('outline-narrow-700');
  await page.send('Emulation.clearDeviceMetricsOverride');
} finally {
  await app.close();
  stopDisplay();
}
