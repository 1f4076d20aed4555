// Screenshots of folded JSON views for looking at: a package.json with its "scripts" object and
// one array folded (their summaries on their first lines), line numbers on and the pointer over
// the document so that the markers show, in light, dark, drac, and system under a light and a
// dark scheme; then the same document with everything folded, and a YAML folded to its second
// level.
// Usage: node bench/program/folding-screenshots.mjs [OUT_DIR]   (default out/folding-shots)
import fs from 'node:fs';
import path from 'node:path';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/folding-shots'));
fs.mkdirSync(out, { recursive: true });
const dir = path.join(repoRoot, 'tests/fixtures/data');

const app = await launch([path.join(dir, 'package.json')], { cwd: dir });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`document.querySelectorAll('.fold-marker').length > 2`), { what: 'the fold markers', timeout: 30000 });
  const { shot, setScheme, setTheme } = screenControls(page, out);
  await page.evaluate(`document.getElementById('numbers-btn').click()`);
  await sleep(200);
  // The second and the last markers fold: a nested object and an array further down.
  await page.evaluate(`document.querySelectorAll('.fold-marker')[1].click()`);
  await sleep(300);
  await page.evaluate(`[...document.querySelectorAll('.fold-marker')].at(-1).click()`);
  await sleep(300);
  const at = await page.evaluate(`(() => {
    const r = document.querySelector('#markdown-content pre').getBoundingClientRect();
    return { x: r.left + 200, y: r.top + 60 };
  })()`);
  const looks = [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']];
  for (const [theme, scheme] of looks) {
    await setScheme(scheme);
    await setTheme(theme);
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: at.x, y: at.y });
    await sleep(300);
    await shot(`folded-${theme}${theme === 'system' ? `-${scheme}` : ''}`);
  }
  await page.evaluate(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'K', ctrlKey: true, shiftKey: true, bubbles: true }))`);
  await sleep(400);
  await shot('folded-all');
  // A YAML with comments and anchors, folded to its first level but for one block opened again.
  await page.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(path.join(dir, 'deploy.yaml'))}))`);
  await waitFor(() => page.evaluate(`document.querySelectorAll('.fold-marker').length > 2`), { what: 'the YAML markers', timeout: 30000 });
  await page.evaluate(`document.dispatchEvent(new KeyboardEvent('keydown', { key: '2', ctrlKey: true, bubbles: true }))`);
  await sleep(400);
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: at.x, y: at.y });
  await sleep(300);
  await shot('folded-yaml');
} finally {
  await app.close();
  stopDisplay();
}
