// Screenshots of GitHub's constructs in the viewer, for looking at: front matter, the five alerts,
// emoji and CJK text, a task list, a heading's link mark and long words (tests/fixtures/viewer/
// github.md), an npm command page's front matter, Node's buffer docs and
// the long type lists of its fs docs, each in light, dark,
// drac, and system under a light and a dark colour scheme.
// Usage: node bench/program/github-screenshots.mjs [OUT_DIR]   (default out/github-shots)
import fs from 'node:fs';
import path from 'node:path';
import { screenControls } from '../lib/screens.mjs';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/github-shots'));
fs.mkdirSync(out, { recursive: true });
const showcase = path.join(repoRoot, 'tests/fixtures/viewer/github.md');
const others = [
  ['npm-install', '/usr/lib/node_modules/npm/docs/content/commands/npm-install.md'],
  ['node-buffer', '/usr/share/doc/nodejs/api/buffer.md'],
].filter(([, file]) => fs.existsSync(file));

const app = await launch([showcase], { cwd: path.dirname(showcase) });
try {
  const page = await app.page('markdown-file-');
  await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'render', timeout: 30000 });
  const { shot, setScheme, setTheme } = screenControls(page, out);
  const open = (file) => page.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(file)}))`);
  const scroll = (top) => page.evaluate(`document.querySelector('.content-wrapper').scrollTop = ${top}`);
  // The pointer over the second heading, so that its link mark shows.
  const hoverHeading = async () => {
    const [x, y] = await page.evaluate(`(() => { const r = document.querySelectorAll('#markdown-content h2')[0].getBoundingClientRect();
      return [r.left + 40, r.top + r.height / 2]; })()`);
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
  };

  const looks = [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']];
  for (const [theme, scheme] of looks) {
    await setScheme(scheme);
    await setTheme(theme);
    await sleep(200);
    const suffix = `${theme}${theme === 'system' ? `-${scheme}` : ''}`;
    await open(showcase);
    await scroll(0);
    await shot(`showcase-${suffix}`);
    await scroll(700);
    await hoverHeading();
    await shot(`showcase-${suffix}-lower`);
    for (const [name, file] of others) {
      await open(file);
      await sleep(300);
      await scroll(0);
      await shot(`${name}-${suffix}`);
    }
  }
  // Node's fs docs, where its long type lists are, in a narrow window.
  await setScheme('light');
  await setTheme('light');
  await page.send('Emulation.setDeviceMetricsOverride', { width: 600, height: 800, deviceScaleFactor: 1, mobile: false });
  if (fs.existsSync('/usr/share/doc/nodejs/api/fs.md')) {
    await open('/usr/share/doc/nodejs/api/fs.md');
    await waitFor(() => page.evaluate(`(() => { const li = [...document.querySelectorAll('#markdown-content li')]
      .find((e) => /AsyncIterable\|/.test(e.textContent) && e.textContent.length < 200);
      if (!li) return false;
      li.scrollIntoView(); document.querySelector('.content-wrapper').scrollBy(0, -200); return true; })()`), { what: 'a type list', timeout: 20000 });
    await shot('node-fs-type-list');
  }
  await page.send('Emulation.setDeviceMetricsOverride', { width: 600, height: 800, deviceScaleFactor: 1, mobile: false });
  await open(showcase);
  await scroll(900);
  await shot('showcase-narrow-600');
  await page.send('Emulation.clearDeviceMetricsOverride');
} finally {
  await app.close();
  stopDisplay();
}
