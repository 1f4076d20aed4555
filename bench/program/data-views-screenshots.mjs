// Screenshots of the JSON and YAML views for looking at: a YAML with comments and anchors as
// written and in its canonical form (the form button pressed), a YAML that does not read with
// the parser's bar above it, and a package.json with line numbers, the path of the line under the
// pointer and the menu that copies it, in light, dark, drac, and system under a light and a dark
// scheme.
// Usage: node bench/program/data-views-screenshots.mjs [OUT_DIR]   (default out/data-view-shots)
import fs from 'node:fs';
import path from 'node:path';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/data-view-shots'));
fs.mkdirSync(out, { recursive: true });
const dir = path.join(repoRoot, 'tests/fixtures/data');

const app = await launch([path.join(dir, 'deploy.yaml')], { cwd: dir });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content .highlight')`), { what: 'render', timeout: 30000 });
  const { shot, setScheme, setTheme } = screenControls(page, out);
  const open = (file) => page.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(path.join(dir, file))}))`);
  const toggle = () => page.evaluate(`document.getElementById('form-btn').click()`);

  const looks = [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']];
  const views = [['deploy.yaml', 'written', false], ['deploy.yaml', 'canonical', true], ['broken.yaml', 'broken', false]];
  for (const [file, name, canonical] of views) {
    await open(file);
    const pressed = await page.evaluate(`document.getElementById('form-btn').getAttribute('aria-pressed') === 'true'`);
    if (pressed !== canonical) await toggle();
    await sleep(300);
    for (const [theme, scheme] of looks) {
      await setScheme(scheme);
      await setTheme(theme);
      await sleep(200);
      await shot(`${name}-${theme}${theme === 'system' ? `-${scheme}` : ''}`);
    }
  }
  await open('package.json');
  await sleep(300);
  await page.evaluate(`document.getElementById('numbers-btn').click()`);
  await sleep(300);
  const at = await page.evaluate(`(() => {
    const pre = document.querySelector('#markdown-content pre');
    const r = pre.getBoundingClientRect();
    const h = parseFloat(getComputedStyle(pre).lineHeight);
    return { x: r.left + 160, y: r.top + pre.clientTop + parseFloat(getComputedStyle(pre).paddingTop) + h * 12.5 };
  })()`);
  for (const [theme, scheme] of looks) {
    await setScheme(scheme);
    await setTheme(theme);
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: at.x, y: at.y - 20 });
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: at.x, y: at.y });
    await sleep(400);
    await shot(`paths-${theme}${theme === 'system' ? `-${scheme}` : ''}`);
  }
  for (const type of ['mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button: 'right', clickCount: 1 });
  }
  await sleep(300);
  await shot('paths-menu');
} finally {
  await app.close();
  stopDisplay();
}
