// Local images in the real program (release build, under Xvfb): from a click on "Show" to every
// image of a 50-image README loaded, laid out and painted (two animation frames after the last
// one decoded). The images are 50 distinct PNG files of 128x128 and 256x256 pixels.
// Usage: node bench/program/local-images.mjs [RUNS]   (default 3; each run is a new program; best and median)
// The figures depend heavily on the machine's load and on software rendering under Xvfb.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, repoRoot, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const runs = Number(process.argv[2] || 3);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-images-bench-'));
const icons = ['128x128.png', '128x128@2x.png'].map((n) => fs.readFileSync(path.join(repoRoot, 'app/resources/icons', n)));
fs.mkdirSync(path.join(work, 'img'));
const lines = ['# Fifty images', ''];
for (let i = 0; i < 50; i++) {
  // Distinct files, so that nothing is answered from a cache of an earlier image.
  fs.writeFileSync(path.join(work, `img/shot-${i}.png`), icons[i % 2]);
  lines.push(`Figure ${i}: ![shot ${i}](img/shot-${i}.png)`, '');
}
const readme = path.join(work, 'README.md');
fs.writeFileSync(readme, lines.join('\n'));

const timeShow = `new Promise((resolve) => {
  const images = Array.from(document.querySelectorAll('#markdown-content img[data-target]'));
  let granted = null;
  let loaded = 0;
  new MutationObserver(() => { if (granted === null) granted = performance.now(); })
    .observe(document.getElementById('markdown-content'), { attributes: true, attributeFilter: ['src'], subtree: true });
  for (const i of images) i.addEventListener('load', () => { loaded = performance.now(); });
  const start = performance.now();
  document.getElementById('local-images-show').click();
  const check = () => {
    if (images.every((i) => i.getAttribute('src') && i.complete && i.naturalWidth > 0)) {
      requestAnimationFrame(() => requestAnimationFrame(() => {
        resolve({ total: performance.now() - start, granted: granted - start, fetched: loaded - start });
      }));
    } else {
      requestAnimationFrame(check);
    }
  };
  check();
})`;

const times = [];
try {
  for (let run = 0; run < runs; run++) {
    const app = await launch([readme], { cwd: work });
    try {
      const page = await app.page('markdown-file-');
      await waitFor(() => page.evaluate(`!!document.getElementById('local-images-bar') && !document.getElementById('local-images-bar').hidden`),
        { what: 'the local images bar' });
      times.push(await page.evaluate(timeShow));
    } finally {
      await app.close();
    }
  }
} finally {
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
times.sort((a, b) => a.total - b.total);
const line = (t) => `${t.total.toFixed(0)} ms (sources set at ${t.granted.toFixed(0)} ms, last image loaded at ${t.fetched.toFixed(0)} ms)`;
console.log(`Show to 50 images painted, over ${runs} runs: best ${line(times[0])}; median ${line(times[Math.floor(times.length / 2)])}`);
