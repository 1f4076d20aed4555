// Makes the screenshots the AppStream metadata shows (packaging/screenshots/viewer.png and
// editor.png): the README in the viewer, then the same document in the editor. Runs the built
// program under Xvfb like the end-to-end tests.
//   QUILLORA_BIN=build/package/app/quillora node packaging/screenshots.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../tests/e2e/lib/app.mjs';

const outDir = path.join(repoRoot, 'packaging/screenshots');
const docDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-shots-'));
const doc = path.join(docDir, 'README.md');
fs.copyFileSync(path.join(repoRoot, 'README.md'), doc);

// The visible window with this exact title, cut out of the root window (GL surfaces show only there
// under Xvfb).
function shoot(app, title, out) {
  const env = { ...process.env, DISPLAY: app.display };
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env }).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowraise', id], { env });
  const geo = Object.fromEntries(execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { env })
    .toString().trim().split('\n').map((l) => l.split('=')));
  execFileSync('import', ['-window', 'root', '-crop', `${geo.WIDTH}x${geo.HEIGHT}+${geo.X}+${geo.Y}`, '+repage', out], { env });
  console.log(`${out}: ${geo.WIDTH}x${geo.HEIGHT}`);
}

const app = await launch([doc], { cwd: docDir });
try {
  const viewer = await app.page('markdown-file-');
  await waitFor(() => viewer.evaluate(`document.readyState === 'complete' && !!document.querySelector('#markdown-content h2')`),
    { what: 'the README to render', timeout: 30000 });
  await sleep(1000);
  shoot(app, 'Quillora - README.md', path.join(outDir, 'viewer.png'));

  await viewer.evaluate(`window.quillora.invoke('open_editor_window', { filePath: ${JSON.stringify(doc)}, previewWindow: window.quillora.currentWindow.label })`);
  const editor = await app.page('editor-');
  await waitFor(() => editor.evaluate(`!!document.querySelector('.cm-editor .cm-line')`), { what: 'the editor', timeout: 30000 });
  await sleep(1000);
  const title = await waitFor(() => app.windowTitles().find((t) => t !== 'Quillora - README.md'), { what: "the editor's window" });
  shoot(app, title, path.join(outDir, 'editor.png'));
} finally {
  await app.close();
  stopDisplay();
  fs.rmSync(docDir, { recursive: true, force: true });
}
