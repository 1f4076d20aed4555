// Editor figures in the real program (under Xvfb, like the end-to-end tests):
//   - from the end of typing to the preview showing the change, for 100 KB and 1 MB Markdown
//     (700 ms by design, then the write, the re-render and the refresh);
//   - frame gaps while typing in a 1 MB document.
// Usage: node bench/editor.mjs [rounds]   (QUILLORA_BIN selects the program)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, sleep, stopDisplay, waitFor } from '../tests/e2e/lib/app.mjs';

const rounds = Number(process.argv[2] || 5);

function markdown(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 1; size < bytes; i++) {
    const block = `## Section ${i}\n\nSome *emphasis*, some **strong** text, \`code\` and a [link](https://example.com/${i}).\n\n`
      + `- item one of ${i}\n- item two with more words in it\n- item three\n\n`
      + '```js\n' + `function f${i}(x) { return x * ${i}; }\n` + '```\n\n'
      + `| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('');
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

async function openDocument(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-bench-'));
  const file = path.join(dir, `doc-${bytes}.md`);
  fs.writeFileSync(file, markdown(bytes));
  const app = await launch([file], { cwd: dir });
  const viewer = await app.page('markdown-file-', { timeout: 60000 });
  await waitFor(() => viewer.evaluate(`!!document.querySelector('#markdown-content h2')`), { timeout: 60000, what: 'the preview' });
  await viewer.evaluate(`window.quillora.invoke('open_editor_window', { filePath: ${JSON.stringify(file)}, previewWindow: window.quillora.currentWindow.label })`);
  const editor = await app.page('editor-', { timeout: 60000 });
  await waitFor(() => editor.evaluate(`document.getElementById('editor-status').textContent === 'Loaded'`), { timeout: 60000, what: 'the editor' });
  await editor.evaluate(`(() => { const t = document.getElementById('editor-textarea'); t.focus(); t.setSelectionRange(t.value.length, t.value.length); })()`);
  return { app, dir, file, viewer, editor, close: async () => { await app.close(); fs.rmSync(dir, { recursive: true, force: true }); } };
}

async function latency(bytes) {
  const d = await openDocument(bytes);
  const results = [];
  try {
    await d.editor.evaluate(`window.__lastInput = 0; document.getElementById('editor-textarea').addEventListener('input', () => { window.__lastInput = performance.timeOrigin + performance.now(); });
      new MutationObserver(() => { if (document.getElementById('editor-status').textContent === 'Saved') window.__saved = performance.timeOrigin + performance.now(); })
        .observe(document.getElementById('editor-status'), { childList: true, characterData: true, subtree: true });`);
    for (let r = 0; r < rounds; r++) {
      const marker = `Marker${r}x${Date.now()}`;
      await d.viewer.evaluate(`window.__seen = 0; window.__refreshAt = 0; window.__mo && window.__mo.disconnect();
        if (!window.__wrapped) { window.__wrapped = true; const real = window.refreshFile; window.refreshFile = (...a) => { window.__refreshAt = performance.timeOrigin + performance.now(); return real(...a); }; }
        window.__mo = new MutationObserver(() => { if (!window.__seen && document.getElementById('markdown-content').textContent.includes(${JSON.stringify(marker)})) window.__seen = performance.timeOrigin + performance.now(); });
        window.__mo.observe(document.body, { childList: true, subtree: true, characterData: true });`);
      for (const ch of `\n\n${marker}`) {
        await d.editor.send('Input.insertText', { text: ch });
        await sleep(40);
      }
      await waitFor(() => d.viewer.evaluate('window.__seen > 0'), { timeout: 30000, what: 'the preview to change' });
      const lastInput = await d.editor.evaluate('window.__lastInput');
      const saved = await d.editor.evaluate('window.__saved');
      const seen = await d.viewer.evaluate('window.__seen');
      const refreshAt = await d.viewer.evaluate('window.__refreshAt');
      results.push({ total: seen - lastInput, save: saved - lastInput - 700, refresh: refreshAt - lastInput - 700, afterDelay: seen - lastInput - 700 });
      await sleep(1000);
    }
  } finally {
    await d.close();
  }
  return results;
}

async function typingFrames(bytes) {
  const d = await openDocument(bytes);
  try {
    const measure = async (typing) => {
      await d.editor.evaluate(`window.__gaps = []; window.__run = true; (() => { let last = performance.now(); const step = (t) => { window.__gaps.push(t - last); last = t; if (window.__run) requestAnimationFrame(step); }; requestAnimationFrame(step); })()`);
      const start = Date.now();
      while (Date.now() - start < 3000) {
        if (typing) await d.editor.send('Input.dispatchKeyEvent', { type: 'keyDown', text: 'x', key: 'x', code: 'KeyX', windowsVirtualKeyCode: 88 });
        if (typing) await d.editor.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'x', code: 'KeyX', windowsVirtualKeyCode: 88 });
        await sleep(60);
      }
      const gaps = await d.editor.evaluate('window.__run = false, window.__gaps.slice(2)');
      const frame = median(gaps);
      return { frames: gaps.length, medianMs: frame, maxMs: Math.max(...gaps), dropped: gaps.filter((g) => g > frame * 1.5 + 2).length };
    };
    const idle = await measure(false);
    const typing = await measure(true);
    return { idle, typing };
  } finally {
    await d.close();
  }
}

try {
  for (const bytes of [100 * 1024, 1024 * 1024]) {
    const rs = await latency(bytes);
    const f = (k) => median(rs.map((x) => x[k])).toFixed(1);
    console.log(`${bytes / 1024} KB: end of typing -> preview shows it: median ${f('total')} ms; after the 700 ms: ${f('afterDelay')} ms (until "Saved": ${f('save')} ms, until the preview's refresh starts: ${f('refresh')} ms); rounds ${rs.length}; all after-delay: ${rs.map((x) => x.afterDelay.toFixed(0)).join(' ')}`);
  }
  const frames = await typingFrames(1024 * 1024);
  console.log(`1024 KB typing frames: idle ${JSON.stringify(frames.idle)}; typing ${JSON.stringify(frames.typing)}`);
} finally {
  stopDisplay();
}
