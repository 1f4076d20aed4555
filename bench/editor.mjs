// Editor figures in the real program (under Xvfb, like the end-to-end tests):
//   - keystroke to screen: a character inserted through the browser's editing command, timed to
//     the second animation frame after it (median of 8), at the start and in the middle of 20 KB
//     and 1 MB Markdown and of 10 MB JSON (laid out);
//   - opening: the editor window asked for until its first screen of text is shown, against the
//     viewer opening the same file;
//   - from the end of typing to the preview showing the change, for 100 KB and 1 MB Markdown
//     (700 ms by design, then the write, the re-render and the refresh);
//   - frame gaps while typing in a 1 MB document.
// Usage: node bench/editor.mjs [rounds] [part...]   parts: keys open preview frames (all by default)
//   (QUILLORA_BIN selects the program)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, sleep, stopDisplay, waitFor } from '../tests/e2e/lib/app.mjs';

const rounds = Number(process.argv[2] || 5);
const parts = process.argv.slice(3);
const wanted = (part) => parts.length === 0 || parts.includes(part);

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

// The JSON of the viewer's figures: about 10 MB of records on one line.
function bigJson() {
  const items = [];
  let size = 0;
  for (let i = 0; size < 10 * 1024 * 1024; i++) {
    const item = { id: i, name: `item-${i}`, active: i % 3 === 0, score: i * 1.25, tags: ['a', 'b', `t${i % 17}`], owner: null,
      nested: { depth: 2, path: `/data/${i}/file.json` } };
    size += JSON.stringify(item).length + 1;
    items.push(item);
  }
  return JSON.stringify({ items });
}

const frames = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))';

// The editor's surface, through the library the page loaded (figures only: tests use keys).
const withSurface = (body) => `import(new URL('codemirror.js', location.href).href)
  .then(({ EditorView }) => { const view = EditorView.findFromDOM(document.querySelector('.cm-editor')); return ${body}; })`;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// Opens a document (Markdown of `bytes`, or the given text under `name`) in the program and its
// editor, the caret at the end. `opened` is the editor's opening time: from asking for the window
// to the frame in which its first screen of text is there (at most the time the page is found, when
// the text is already there by then).
async function openDocument(bytes, { name = `doc-${bytes}.md`, text = null } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-bench-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, text ?? markdown(bytes));
  const app = await launch([file], { cwd: dir });
  const viewer = await app.page('markdown-file-', { timeout: 60000 });
  await waitFor(() => viewer.evaluate(`(document.querySelector('#markdown-content')?.textContent.length || 0) > 0`), { timeout: 60000, what: 'the preview' });
  const asked = Date.now();
  await viewer.evaluate(`window.quillora.invoke('open_editor_window', { filePath: ${JSON.stringify(file)}, previewWindow: window.quillora.currentWindow.label })`);
  const editor = await app.page('editor-', { timeout: 60000 });
  const shownAt = await editor.evaluate(`new Promise((resolve) => {
    const check = () => {
      if (document.getElementById('editor-status')?.textContent === 'Loaded' && document.querySelectorAll('.cm-line').length > 1) resolve(performance.timeOrigin + performance.now());
      else requestAnimationFrame(check);
    };
    check();
  })`);
  const opened = Math.round(shownAt - asked);
  await editor.evaluate(withSurface(`(view.focus(), view.dispatch({ selection: { anchor: view.state.doc.length }, scrollIntoView: true }), ${frames})`));
  return { app, dir, file, viewer, editor, opened, close: async () => { await app.close(); fs.rmSync(dir, { recursive: true, force: true }); } };
}

// Keystroke to screen, at the start and in the middle of the document: ms, median of 8.
async function keystrokes(d) {
  const at = async (where) => {
    await d.editor.evaluate(withSurface(`(view.focus(), view.dispatch({ selection: { anchor: ${where === 'start' ? '0' : 'Math.floor(view.state.doc.length / 2)'} }, scrollIntoView: true }), ${frames})`));
    // Let the parser catch up with the place, as it does while the reader looks at it.
    await sleep(2000);
    const length = () => d.editor.evaluate(withSurface('view.state.doc.length'));
    const before = await length();
    const times = await d.editor.evaluate(`(async () => {
      const out = [];
      for (let i = 0; i < 8; i++) {
        await new Promise((r) => setTimeout(r, 30));
        const t0 = performance.now();
        document.execCommand('insertText', false, 'x');
        await ${frames};
        out.push(performance.now() - t0);
      }
      return out;
    })()`);
    if ((await length()) !== before + 8) throw new Error('the keystrokes did not all reach the document');
    if (process.env.BENCH_VERBOSE) console.log(`  ${where}: ${times.map((t) => t.toFixed(1)).join(' ')}`);
    return median(times);
  };
  return { start: await at('start'), middle: await at('middle') };
}

// The viewer opening the same file in an empty window: ms to the second frame after.
async function viewerOpening(file) {
  const app = await launch([], { cwd: path.dirname(file) });
  try {
    const page = await app.page('markdown-');
    await waitFor(() => page.evaluate(`!!document.querySelector('.welcome-message')`), { what: 'the empty window' });
    await page.evaluate(frames);
    return await page.evaluate(`(async () => {
      const m = await import('./main.js');
      const t0 = performance.now();
      await m.openFile(${JSON.stringify(file)});
      await ${frames};
      return performance.now() - t0;
    })()`);
  } finally {
    await app.close();
  }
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

const DOCUMENTS = [
  { label: '20 KB Markdown', bytes: 20 * 1024 },
  { label: '1 MB Markdown', bytes: 1024 * 1024 },
  { label: '10 MB JSON (laid out)', bytes: 0, name: 'data.json', text: bigJson },
];

try {
  if (wanted('keys') || wanted('open')) {
    for (const doc of DOCUMENTS) {
      const opened = [];
      const keys = [];
      const viewer = [];
      for (let r = 0; r < (wanted('open') ? rounds : 1); r++) {
        const d = await openDocument(doc.bytes, { name: doc.name, text: doc.text && doc.text() });
        try {
          opened.push(d.opened);
          if (r === 0 && wanted('keys')) keys.push(await keystrokes(d));
          if (wanted('open')) viewer.push(await viewerOpening(d.file));
        } finally {
          await d.close();
        }
      }
      const line = [`${doc.label}:`];
      if (keys.length) line.push(`keystroke to screen: start ${keys[0].start.toFixed(1)} ms, middle ${keys[0].middle.toFixed(1)} ms;`);
      if (wanted('open')) line.push(`editor open to first screen: median ${median(opened)} ms (all ${opened.join(' ')}); viewer opening the file: median ${median(viewer).toFixed(0)} ms`);
      console.log(line.join(' '));
    }
  }
  for (const bytes of wanted('preview') ? [100 * 1024, 1024 * 1024] : []) {
    const rs = await latency(bytes);
    const f = (k) => median(rs.map((x) => x[k])).toFixed(1);
    console.log(`${bytes / 1024} KB: end of typing -> preview shows it: median ${f('total')} ms; after the 700 ms: ${f('afterDelay')} ms (until "Saved": ${f('save')} ms, until the preview's refresh starts: ${f('refresh')} ms); rounds ${rs.length}; all after-delay: ${rs.map((x) => x.afterDelay.toFixed(0)).join(' ')}`);
  }
  if (wanted('frames')) {
    const gaps = await typingFrames(1024 * 1024);
    console.log(`1024 KB typing frames: idle ${JSON.stringify(gaps.idle)}; typing ${JSON.stringify(gaps.typing)}`);
  }
} finally {
  stopDisplay();
}
