// Editor figures in the real program (under Xvfb, like the end-to-end tests):
//   - keystroke to screen: a character inserted through the browser's editing command, timed to
//     the second animation frame after it (median of 8), at the start and in the middle of 20 KB
//     and 1 MB Markdown and of 10 MB JSON (laid out);
//   - opening: the editor window asked for until its first screen of text is shown, against the
//     viewer opening the same file;
//   - from the end of typing to the preview showing the change, for 100 KB and 1 MB Markdown
//     (700 ms by design, then the write, the re-render and the refresh), with where the time goes;
//   - frame gaps while typing in a 1 MB document;
//   - the page's start-up (editor window asked for until its text is shown) and the size of what
//     it loads, against a build of the page that came before (QUILLORA_OLD_BIN).
// Each part prints the machine's load average before and after it: other work on the machine
// moves every figure.
// Usage: node bench/program/editor.mjs [rounds] [part...]   parts: keys open preview frames startup (all by default)
//   QUILLORA_BIN selects the program; QUILLORA_OLD_BIN the build of the page before (startup only)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { binary, launch, sleep, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';
import { median, recordsJson } from '../lib/measure.mjs';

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

const frames = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))';

// The editor's surface, through the library the page loaded (figures only: tests use keys).
const withSurface = (body) => `import(new URL('codemirror.js', location.href).href)
  .then(({ EditorView }) => { const view = EditorView.findFromDOM(document.querySelector('.cm-editor')); return ${body}; })`;


// Opens a document (Markdown of `bytes`, or the given text under `name`) in the program and its
// editor, asked for through the viewer's Edit button, the caret at the end. `opened` is the
// editor's opening time: from the click to the frame in which its first screen of text is there
// (at most the time the page is found, when the text is already there by then).
async function openDocument(bytes, { name = `doc-${bytes}.md`, text = null, program = binary } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-bench-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, text ?? markdown(bytes));
  const app = await launch([file], { cwd: dir, program });
  const viewer = await app.page('markdown-file-', { timeout: 60000 });
  await waitFor(() => viewer.evaluate(`(document.querySelector('#markdown-content')?.textContent.length || 0) > 0
    && !document.getElementById('edit-btn').disabled`), { timeout: 60000, what: 'the preview' });
  const asked = Date.now();
  await viewer.evaluate(`document.getElementById('edit-btn').click()`);
  const editor = await app.page('editor-', { timeout: 60000 });
  // The surface's lines, or the text area of the page before it.
  const shownAt = await editor.evaluate(`new Promise((resolve) => {
    const check = () => {
      const text = document.querySelectorAll('.cm-line').length > 1 || document.querySelector('textarea#editor-textarea')?.value.length > 0;
      if (document.getElementById('editor-status')?.textContent === 'Loaded' && text) resolve(performance.timeOrigin + performance.now());
      else requestAnimationFrame(check);
    };
    check();
  })`);
  const opened = Math.round(shownAt - asked);
  const close = async () => { await app.close(); fs.rmSync(dir, { recursive: true, force: true }); };
  if (program === binary) {
    await editor.evaluate(withSurface(`(view.focus(), view.dispatch({ selection: { anchor: view.state.doc.length }, scrollIntoView: true }), ${frames})`));
  }
  return { app, dir, file, viewer, editor, opened, close };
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

// Records, with the time, every command a page sends over the bridge and the first answer to it
// (window.__bridgeLog: [time, 'send' | 'answer', command]).
const tapBridge = `(() => {
  window.__bridgeLog = [];
  if (window.__tapped) return;
  window.__tapped = true;
  const now = () => performance.timeOrigin + performance.now();
  const commands = new Map();
  const transport = qt.webChannelTransport;
  const send = transport.send;
  transport.send = function (message) {
    try {
      const args = JSON.parse(message).args;
      if (Array.isArray(args) && typeof args[1] === 'string') {
        commands.set(String(args[0]), args[1]);
        window.__bridgeLog.push([now(), 'send', args[1]]);
      }
    } catch (e) { /* not a command */ }
    return send.call(this, message);
  };
  const receive = transport.onmessage;
  transport.onmessage = function (message) {
    try {
      const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
      const id = data && data.type === 1 && Array.isArray(data.args) ? String(data.args[0]) : null;
      if (id !== null && commands.has(id)) {
        window.__bridgeLog.push([now(), 'answer', commands.get(id)]);
        commands.delete(id);
      }
    } catch (e) { /* not an answer */ }
    return receive.call(this, message);
  };
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (...args) {
    this.addEventListener('load', () => window.__bridgeLog.push([now(), 'answer', 'text']));
    return open.apply(this, args);
  };
})()`;

const at = (log, kind, command) => (log.find(([, k, c]) => k === kind && c === command) || [NaN])[0];

// End of typing to the preview showing the change: `rounds` times, a paragraph typed at the end
// of the document a character every 40 ms, then the times from the last input along the way to
// the preview: ms after the 700 ms pause, each stage from the end of the one before.
async function latency(bytes) {
  const d = await openDocument(bytes);
  const results = [];
  try {
    await d.editor.evaluate(`window.__lastInput = 0; document.getElementById('editor-textarea').addEventListener('input', () => { window.__lastInput = performance.timeOrigin + performance.now(); });`);
    for (let r = 0; r < rounds; r++) {
      const marker = `Marker${r}x${Date.now()}`;
      await d.editor.evaluate(tapBridge);
      await d.viewer.evaluate(tapBridge);
      // The marker is looked for in what each change adds, and the frame after the one that shows
      // it is the one painted with it.
      await d.viewer.evaluate(`window.__seen = 0; window.__painted = 0; window.__refreshAt = 0; window.__mo && window.__mo.disconnect();
        if (!window.__wrapped) { window.__wrapped = true; const real = window.refreshFile; window.refreshFile = (...a) => { window.__refreshAt = performance.timeOrigin + performance.now(); return real(...a); }; }
        window.__mo = new MutationObserver((records) => {
          if (window.__seen) return;
          const has = (n) => (n.nodeType === Node.TEXT_NODE ? n.data : n.textContent || '').includes(${JSON.stringify(marker)});
          if (!records.some((r) => (r.type === 'characterData' ? has(r.target) : Array.from(r.addedNodes).some(has)))) return;
          window.__seen = performance.timeOrigin + performance.now();
          requestAnimationFrame(() => requestAnimationFrame(() => { window.__painted = performance.timeOrigin + performance.now(); }));
        });
        window.__mo.observe(document.getElementById('markdown-content'), { childList: true, subtree: true, characterData: true });`);
      for (const ch of `\n\n${marker}`) {
        await d.editor.send('Input.insertText', { text: ch });
        await sleep(40);
      }
      await waitFor(() => d.viewer.evaluate('window.__painted > 0'), { timeout: 30000, what: 'the preview to change' });
      const pause = (await d.editor.evaluate('window.__lastInput')) + 700;
      const editor = await d.editor.evaluate('window.__bridgeLog');
      const viewer = await d.viewer.evaluate('window.__bridgeLog');
      const [refreshed, seen, painted] = await d.viewer.evaluate('[window.__refreshAt, window.__seen, window.__painted]');
      const marks = [
        ['save', at(editor, 'send', 'write_file')],
        ['write', at(editor, 'answer', 'write_file')],
        ['refresh', refreshed],
        ['ask', at(viewer, 'send', 'render_file_to_html')],
        ['render', at(viewer, 'answer', 'render_file_to_html')],
        ['carry', at(viewer, 'answer', 'text')],
        ['update', seen],
        ['paint', painted],
      ];
      const stages = {};
      let last = pause;
      for (const [stage, time] of marks) {
        stages[stage] = time - last;
        if (!Number.isNaN(time)) last = time;
      }
      results.push({ shown: seen - pause, painted: painted - pause, stages, load: os.loadavg()[0] });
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

// The files a page loads: the page, its stylesheets and modules, followed through their imports;
// the surface's library is served from the build tree.
function pageFiles(pagesDir, builtPagesDir) {
  const seen = new Map();
  const visit = (name) => {
    if (seen.has(name)) return;
    const file = [path.join(pagesDir, name), path.join(builtPagesDir, name)].find((f) => fs.existsSync(f));
    if (!file) return;
    const text = fs.readFileSync(file);
    seen.set(name, text);
    const source = text.toString();
    const refs = [...source.matchAll(/(?:src|href)="([^"]+\.(?:js|css))"/g), ...source.matchAll(/from\s+'(\.[^']+)'/g),
      ...source.matchAll(/import\(new URL\('([^']+)'/g), ...source.matchAll(/@import url\("([^"]+)"\)/g)].map((m) => m[1]);
    for (const ref of refs) visit(path.posix.normalize(path.posix.join(path.posix.dirname(name), ref)));
  };
  visit('editor.html');
  const files = [...seen.entries()];
  return {
    files: files.map(([name]) => name),
    bytes: files.reduce((sum, [, text]) => sum + text.length, 0),
    gzip: files.reduce((sum, [, text]) => sum + zlib.gzipSync(text, { level: 9 }).length, 0),
  };
}

// The old page's tree: the program at <tree>/build/release/app/quillora.
const treeOf = (program) => path.resolve(path.dirname(program), '../../..');

async function startup() {
  const old = process.env.QUILLORA_OLD_BIN;
  const builds = [['this page', binary], ...(old ? [['the page before', old]] : [])];
  for (const [label, program] of builds) {
    const size = pageFiles(path.join(treeOf(program), 'pages'), path.join(path.dirname(program), 'pages'));
    const line = [`${label}: loads ${(size.bytes / 1024).toFixed(0)} KB (${(size.gzip / 1024).toFixed(0)} KB gzipped) in ${size.files.length} files;`];
    for (const bytes of [20 * 1024, 1024 * 1024]) {
      const opened = [];
      for (let r = 0; r < rounds; r++) {
        const d = await openDocument(bytes, { program });
        opened.push(d.opened);
        await d.close();
      }
      line.push(`editor open to text shown, ${bytes / 1024} KB Markdown: median ${median(opened)} ms (all ${opened.join(' ')});`);
    }
    console.log(line.join(' '));
  }
  if (!old) console.log('(QUILLORA_OLD_BIN not set: no build of the page before to compare with)');
}

const loadNow = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
async function part(name, run) {
  if (!wanted(name)) return;
  const before = loadNow();
  await run();
  console.log(`  [${name}: load average (1, 5, 15 min) before ${before}, after ${loadNow()}; ${os.cpus().length} cores]`);
}

const DOCUMENTS = [
  { label: '20 KB Markdown', bytes: 20 * 1024 },
  { label: '1 MB Markdown', bytes: 1024 * 1024 },
  { label: '10 MB JSON (laid out)', bytes: 0, name: 'data.json', text: () => recordsJson(10) },
];

try {
  if (wanted('keys') || wanted('open')) {
    await part(wanted('keys') ? 'keys' : 'open', async () => {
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
    });
  }
  await part('preview', async () => {
    for (const bytes of [100 * 1024, 1024 * 1024]) {
      const rs = await latency(bytes);
      const f = (get) => median(rs.map(get)).toFixed(1);
      const stages = Object.keys(rs[0].stages).map((k) => `${k} ${f((x) => x.stages[k])}`).join(', ');
      console.log(`${bytes / 1024} KB: end of typing -> preview, after the 700 ms: in the page ${f((x) => x.shown)} ms, painted ${f((x) => x.painted)} ms`
        + ` (medians of ${rs.length}; all painted: ${rs.map((x) => x.painted.toFixed(0)).join(' ')}; load ${rs.map((x) => x.load.toFixed(1)).join(' ')})`);
      console.log(`  stages (median ms): ${stages}`);
    }
  });
  await part('frames', async () => {
    const gaps = await typingFrames(1024 * 1024);
    console.log(`1024 KB typing frames: idle ${JSON.stringify(gaps.idle)}; typing ${JSON.stringify(gaps.typing)}`);
  });
  await part('startup', startup);
} finally {
  stopDisplay();
}
