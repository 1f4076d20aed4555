// Loads the real viewer page in Chromium against a recording stand-in for the page bridge.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import os from 'node:os';
import { chromium } from 'playwright-core';
import { buildDiagramsBundle, buildMathBundle } from '../../../bundle/build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const pagesDir = path.resolve(here, '../../../pages');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// The bundles the build stores beside the pages, built as the build does, once a test process.
const BUNDLES = { 'math.js': buildMathBundle, 'diagrams.js': buildDiagramsBundle };
const bundlesBuilt = new Map();
function bundled(name) {
  if (!bundlesBuilt.has(name)) {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-bundle-')), name);
    bundlesBuilt.set(name, BUNDLES[name](file).then(() => file));
  }
  return bundlesBuilt.get(name);
}

// Serves pages/ on 127.0.0.1, with the bundled libraries beside them.
export async function startServer() {
  const server = http.createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = name in BUNDLES ? await bundled(name) : path.join(pagesDir, name);
    if ((!(name in BUNDLES) && !file.startsWith(pagesDir)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

export async function startBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// The stand-in bridge. Every invoke, listen and window operation is recorded in window.__calls
// (in order) and answered by the Node-side handler; rejections carry the handler's text, as the
// real bridge rejects with the backend's error string.
const FAKE_BRIDGE = ({ label, hasFocus }) => {
  const calls = [];
  const listeners = new Map();
  window.__calls = calls;
  window.__alerts = [];
  window.__printed = 0;
  window.__execCommands = [];
  window.__focus = hasFocus;
  window.__keys = [];
  window.alert = (message) => { window.__alerts.push(String(message)); };
  window.print = () => { window.__printed += 1; };
  document.hasFocus = () => window.__focus;
  const realExec = document.execCommand.bind(document);
  document.execCommand = (name, ...rest) => {
    window.__execCommands.push(name);
    return realExec(name, ...rest);
  };
  // What the selection holds: the document's whole content, something else, or nothing.
  window.__selected = () => {
    const selection = window.getSelection();
    if (!selection.rangeCount || selection.isCollapsed) return null;
    const range = selection.getRangeAt(0);
    const content = document.getElementById('markdown-content');
    return range.startContainer === content && range.endContainer === content ? 'document' : 'other';
  };
  // Whether the page cancelled each key press: seen after the page's own handler on document.
  window.addEventListener('keydown', (e) => window.__keys.push({ key: e.key, prevented: e.defaultPrevented }));

  // Answers still on their way; one counts until the page's own continuation of it has run.
  window.__pending = 0;
  const call = (command, args) => {
    calls.push({ command, args: args === undefined ? null : JSON.parse(JSON.stringify(args)), t: performance.now() });
    window.__pending += 1;
    const answer = window.__bridgeAnswer(command, args === undefined ? null : args);
    answer.finally(() => setTimeout(() => { window.__pending -= 1; }, 0));
    return answer.then((r) => {
      if (r.ok) return r.value;
      throw r.error;
    });
  };
  window.__emit = (event, payload) => {
    for (const handler of listeners.get(event) || []) handler({ event, payload });
  };
  window.quillora = Object.freeze({
    invoke: (command, args) => call(command, args),
    listen: async (event, handler) => {
      calls.push({ command: `listen:${event}`, args: null });
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return () => {};
    },
    currentWindow: Object.freeze({
      label,
      setTitle: (title) => call('window:set_title', { title }),
      isVisible: () => call('window:is_visible', {}),
      close: () => call('window:close', {}),
    }),
    opener: Object.freeze({ openUrl: (url) => call('opener:open_url', { url }) }),
  });
};

export const DEFAULT_PREFS = { theme: 'system', window_width: 900, window_height: 800, font_size: null, word_wrap: null, show_line_numbers: null };

// Default answers of the stand-in backend; a test overrides single commands with `answers`.
// An answer is a value, or a function (args, viewer) returning a value or throwing the error text.
function defaultAnswers() {
  return {
    get_preferences: () => ({ ...DEFAULT_PREFS }),
    save_preferences: null,
    get_follow_changes: false,
    set_follow_changes: null,
    get_canonical_views: { json: false, yaml: false },
    set_canonical_view: null,
    open_link: ({ target }) => `markdown-file-${target}`,
    broadcast_theme_change: null,
    get_syntax_css: ({ theme }) => `/* syntax ${theme} */`,
    get_file_path_from_window_label: null,
    get_opened_files: [],
    clear_opened_files: null,
    render_file_to_html: ({ path }) => `<h1>${path}</h1><p>text</p>`,
    // The program serves a PDF at an address ending in its file name; a data address stands in.
    view_pdf: ({ path }) => `data:application/pdf;base64,${Buffer.from(`%PDF-1.4 not really ${path}`).toString('base64')}`,
    note_recent_file: null,
    open_find_bar: null,
    edit_availability: { editable: true, reason: null },
    show_window: null,
    start_file_watcher: null,
    stop_file_watcher: null,
    open_file_dialog: null,
    open_editor_window: null,
    create_new_window_command: 'markdown-new',
    broadcast_scroll_sync: null,
    'window:set_title': null,
    'window:is_visible': true,
    'window:close': null,
    'opener:open_url': null,
  };
}

export const LABEL = 'markdown-file-L3RtcC9kb2MubWQ';

// `init`: a script run in the page before its own.
export async function openViewer(browser, origin, { answers = {}, label = LABEL, hasFocus = true, viewport, colorScheme, init } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1000, height: 700 }, colorScheme: colorScheme || 'light' });
  const page = await context.newPage();
  const table = { ...defaultAnswers(), ...answers };
  const viewer = { page, context, table, consoleLines: [], nodeCalls: [] };
  page.on('console', (msg) => viewer.consoleLines.push({ type: msg.type(), text: msg.text() }));
  page.on('pageerror', (err) => viewer.consoleLines.push({ type: 'pageerror', text: String(err) }));
  await page.exposeFunction('__bridgeAnswer', async (command, args) => {
    viewer.nodeCalls.push({ command, args });
    if (!(command in viewer.table)) return { ok: false, error: `Command ${command} not found` };
    const answer = viewer.table[command];
    try {
      return { ok: true, value: typeof answer === 'function' ? await answer(args || {}, viewer) : answer };
    } catch (e) {
      return { ok: false, error: typeof e === 'string' ? e : String(e && e.message) };
    }
  });
  await page.addInitScript(FAKE_BRIDGE, { label, hasFocus });
  if (init) await page.addInitScript(init);
  viewer.calls = () => page.evaluate(() => window.__calls);
  viewer.commands = async (name) => (await viewer.calls()).filter((c) => c.command === name);
  viewer.clearCalls = () => page.evaluate(() => { window.__calls.length = 0; });
  viewer.emit = (event, payload) => page.evaluate(([e, p]) => window.__emit(e, p), [event, payload]);
  // Waits until the page is quiet: a frame has passed, no answer is on its way, and every console
  // line the page wrote so far has arrived here.
  let marks = 0;
  viewer.settle = async () => {
    await page.evaluate(() => new Promise((resolve) => {
      const check = () => (window.__pending === 0 ? resolve() : setTimeout(check, 5));
      requestAnimationFrame(() => setTimeout(check, 0));
    }));
    const mark = `settled ${++marks}`;
    await page.evaluate((m) => console.info(m), mark);
    while (!viewer.consoleLines.some((l) => l.text === mark)) await sleep(5);
  };
  viewer.close = () => context.close();
  await page.goto(`${origin}/index.html`);
  return viewer;
}

// Waits until the page has started: the file watcher of a document, or the end of the polling.
export async function waitForCall(viewer, command, count = 1, timeout = 15000) {
  await viewer.page.waitForFunction(([c, n]) => window.__calls.filter((x) => x.command === c).length >= n,
    [command, count], { timeout });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
