// Screenshots of the editor in every theme, for looking at: the viewer fixtures' Markdown, JSON and
// YAML in light, dark, drac, and system under a light and a dark colour scheme, the theme set
// from the viewer's menu as a reader sets it.
// Usage: node bench/program/editor-screenshots.mjs [OUT_DIR]   (default out/editor-shots)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';

const out = path.resolve(process.argv[2] || path.join(repoRoot, 'out/editor-shots'));
fs.mkdirSync(out, { recursive: true });
// A private copy: the editor lays JSON out when it saves.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-editor-shots-'));
for (const name of ['rich.md', 'data.json', 'config.yaml']) fs.copyFileSync(path.join(repoRoot, 'tests/fixtures/viewer', name), path.join(dir, name));

const frames = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))';
const looks = [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']];

try {
  for (const file of ['rich.md', 'data.json', 'config.yaml']) {
    const filePath = path.join(dir, file);
    const app = await launch([filePath], { cwd: dir });
    try {
      const viewer = await app.page('markdown-file-');
      await waitFor(() => viewer.evaluate(`(document.querySelector('#markdown-content')?.children.length || 0) > 0`), { what: 'the preview', timeout: 30000 });
      await viewer.evaluate(`window.quillora.invoke('open_editor_window', { filePath: ${JSON.stringify(filePath)}, previewWindow: window.quillora.currentWindow.label })`);
      const editor = await app.page('editor-');
      await waitFor(() => editor.evaluate(`document.getElementById('editor-status').textContent === 'Loaded'`), { what: 'the editor' });
      for (const [theme, scheme] of looks) {
        await editor.send('Emulation.setEmulatedMedia', { media: '', features: [{ name: 'prefers-color-scheme', value: scheme }] });
        await viewer.evaluate(`document.getElementById('theme-btn').click();
          document.querySelector('.theme-option[data-theme="${theme}"]').click()`);
        await waitFor(() => editor.evaluate(`document.documentElement.dataset.theme === ${JSON.stringify(theme)}`), { what: 'the theme' });
        await editor.evaluate(frames);
        await sleep(200);
        const { data } = await editor.send('Page.captureScreenshot', { format: 'png' });
        const shot = path.join(out, `${file.replace('.', '-')}-${theme}${theme === 'system' ? `-${scheme}` : ''}.png`);
        fs.writeFileSync(shot, Buffer.from(data, 'base64'));
        console.log(shot);
      }
    } finally {
      await app.close();
    }
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
  stopDisplay();
}
