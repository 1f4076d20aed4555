// Starts quillora under Xvfb, waits until its first window has rendered, saves a screenshot of
// that window and stops the program. Usage: node screenshot.mjs OUT.png [FILE]
import { execFileSync } from 'node:child_process';
import { launch, sleep, stopDisplay, waitFor } from './app.mjs';

const [out, ...args] = process.argv.slice(2);
const app = await launch(args.slice(0, 1), { cwd: process.cwd() });
try {
  const page = await app.page('markdown');
  await waitFor(() => page.evaluate(`document.readyState === 'complete' &&
      !!document.querySelector('#markdown-content') &&
      (document.querySelector('.welcome-message') === null || !window.quillora.currentWindow.label.startsWith('markdown-file-'))`),
    { what: 'the document to render', timeout: 30000 });
  const env = { ...process.env, DISPLAY: app.display };
  const id = await waitFor(() => execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Quillora'], { env })
    .toString().trim().split('\n')[0], { what: 'the visible window' });
  await page.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  await sleep(1000);  // let the window system show the last frame
  // GL surfaces are only visible on the root window under Xvfb: grab it and crop to the window.
  const geo = Object.fromEntries(execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { env })
    .toString().trim().split('\n').map((l) => l.split('=')));
  execFileSync('import', ['-window', 'root', '-crop', `${geo.WIDTH}x${geo.HEIGHT}+${geo.X}+${geo.Y}`, '+repage', out], { env });
  console.log(out);
} finally {
  await app.close();
  stopDisplay();
}
