// Opens the editor page in Chromium with a recording stand-in for the page bridge.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import os from 'node:os';
import { chromium } from 'playwright-core';
import { buildSurfaceBundle } from '../../bundle/build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const pagesDir = path.resolve(here, '../../pages');
const ORIGIN = 'http://quillora.test';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// The surface's library, bundled once per test process as the build bundles it, and served
// beside the pages as the program serves it.
let surfaceBundle = null;
function bundledSurface() {
  if (!surfaceBundle) {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-surface-')), 'codemirror.js');
    surfaceBundle = buildSurfaceBundle(file).then(() => fs.readFileSync(file));
  }
  return surfaceBundle;
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// The stand-in bridge. `config` (also reachable as window.__fake.config) decides the answers:
//   files: { path: text }        the files on disk; missing paths are refused
//   cannotEdit: { path: reason } read_file_for_editing refuses with "Cannot edit: <reason>"
//   failWrite: bool              save_file refuses with a write failure
//   hold: { command: true }      the command waits until window.__fake.release(command)
//   prefs: object | null         get_preferences answer; null refuses
//   spelling: [language]         the languages the program's dictionaries offer (none if absent)
// Each file on disk has a version ("v1", "v2", ...) that every write moves on; save_file refuses
// with "File changed on disk" when the version it is given is not the one on disk.
// window.__fake.changeOnDisk(path, text, notify = true) is another program writing the file: it
// moves the version on and, unless told not to, sends "file-changed" as the watch does.
// closing emulates the window: it asks window.__quilloraBeforeClose() as the shell does.
function installFakeBridge(config) {
  const versions = {};
  const versionOf = (path) => {
    if (!Object.prototype.hasOwnProperty.call(config.files || {}, path)) throw 'Failed to read file: No such file or directory (os error 2)';
    return versions[path] || (versions[path] = 'v1');
  };
  const writeDisk = (path, text) => {
    const next = `v${Number((versions[path] || 'v1').slice(1)) + 1}`;
    (config.files || (config.files = {}))[path] = text;
    versions[path] = next;
    return next;
  };
  const fake = {
    config,
    calls: [],
    listeners: {},
    title: null,
    closed: false,
    asked: 0,
    held: [],
    changeOnDisk(path, text, notify = true) {
      writeDisk(path, text);
      if (notify) fake.emit('file-changed', null);
    },
    disk: (path) => fake.config.files[path],
    release(command) {
      const keep = [];
      for (const h of fake.held) (command === undefined || h.command === command ? h.go() : keep.push(h));
      fake.held = keep;
    },
    emit(event, payload) {
      for (const fn of fake.listeners[event] || []) fn({ event, payload });
    },
    count(command) { return fake.calls.filter((c) => c.command === command).length; },
  };
  const answer = (command, args) => {
    const c = fake.config;
    switch (command) {
      case 'read_file_for_editing':
        if (c.cannotEdit && c.cannotEdit[args.path]) throw `Cannot edit: ${c.cannotEdit[args.path]}`;
        try {
          return { content: c.files[args.path], version: versionOf(args.path) };
        } catch (e) {
          throw `Cannot edit: ${e}`;
        }
      case 'file_version':
        return versionOf(args.path);
      case 'layout_json':
        // Laid out with two spaces; a final line break stays.
        try {
          return JSON.stringify(JSON.parse(args.content), null, 2) + (args.content.endsWith('\n') ? '\n' : '');
        } catch (e) {
          throw 'Invalid JSON: ' + e.message;
        }
      case 'save_file':
        if (Object.prototype.hasOwnProperty.call(c.files || {}, args.path) && versionOf(args.path) !== args.expectedVersion) throw 'File changed on disk';
        if (c.failWrite) throw 'Failed to write file: Permission denied (os error 13)';
        return { version: writeDisk(args.path, args.content) };
      case 'get_preferences':
        if (c.prefs === null) throw 'Failed to access store: broken';
        return c.prefs || { theme: 'system', window_width: 900, window_height: 800, font_size: null, word_wrap: null, show_line_numbers: null };
      default:
        return null;
    }
  };
  const invoke = (command, args) => {
    fake.calls.push({ command, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
    const run = () => new Promise((resolve, reject) => {
      try { resolve(answer(command, args || {})); } catch (e) { reject(e); }
    });
    if (fake.config.hold && fake.config.hold[command]) {
      return new Promise((resolve, reject) => fake.held.push({ command, go: () => run().then(resolve, reject) }));
    }
    return run();
  };
  const currentWindow = {
    label: config.label || 'editor-test',
    setTitle: (t) => { fake.title = t; return Promise.resolve(null); },
    isVisible: () => Promise.resolve(true),
    close: () => {
      fake.calls.push({ command: 'close', args: null });
      const ask = window.__quilloraBeforeClose;
      const verdict = typeof ask === 'function' ? ask() : true;
      if (verdict === 'unsaved') fake.asked++;
      else if (verdict !== false) fake.closed = true;
      return Promise.resolve(null);
    },
  };
  window.__fake = fake;
  window.quillora = {
    invoke,
    listen: (event, handler) => {
      (fake.listeners[event] || (fake.listeners[event] = [])).push(handler);
      return Promise.resolve(() => {});
    },
    currentWindow,
    opener: { openUrl: () => Promise.resolve(null) },
  };
  if (config.spelling !== undefined) window.__QUILLORA_SPELLING__ = config.spelling;
  if (config.path !== undefined) window.__INITIAL_FILE_PATH__ = config.path;
  if (config.preview !== undefined) window.__PREVIEW_WINDOW__ = config.preview;
  const realExec = document.execCommand.bind(document);
  window.__execs = [];
  document.execCommand = (name, ...rest) => { window.__execs.push(name); return realExec(name, ...rest); };
}

// Opens the editor page. options: { path, preview, files, clock: bool, ...config }.
export async function openEditor(browser, options = {}) {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => { page.__errors = (page.__errors || []).concat(String(e)); });
  await page.route(`${ORIGIN}/**`, async (route) => {
    const name = new URL(route.request().url()).pathname.slice(1);
    if (name === 'codemirror.js') return route.fulfill({ status: 200, contentType: TYPES['.js'], body: await bundledSurface() });
    const file = path.join(pagesDir, name);
    if (!name || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, contentType: TYPES[path.extname(name)] || 'text/plain', body: fs.readFileSync(file) });
  });
  const { clock, ...config } = options;
  if (clock) await page.clock.install();
  await page.addInitScript(installFakeBridge, config);
  await page.goto(`${ORIGIN}/editor.html`);
  const loadedStatus = config.path ? ['Loaded', 'Error loading file'] : ['Ready'];
  await page.waitForFunction((want) => want.includes(document.getElementById('editor-status').textContent)
      && window.__fake.count('get_preferences') === 1, loadedStatus);
  // Let the wiring that follows loading run. The page's time then moves only when a test moves it.
  if (clock) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  else await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  return { page, context, calls: (command) => page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.command === c), command) };
}

export const status = (page) => page.textContent('#editor-status');

// The bar under the toolbar: null while hidden, else its text and whether it offers the choices.
export const bar = (page) => page.evaluate(() => {
  const el = document.getElementById('editor-bar');
  if (el.hidden || !el.offsetHeight) return null;
  const choices = ['reload-btn', 'keep-mine-btn'].every((id) => document.getElementById(id).offsetHeight > 0);
  return { text: document.getElementById('editor-bar-text').textContent, choices };
});

// What the surface holds, read from its state: the whole text (beyond the lines on screen) and
// the main selection.
export const text = (page) => page.evaluate(async () => {
  const { EditorView } = await import('/codemirror.js');
  return EditorView.findFromDOM(document.querySelector('.cm-editor')).state.doc.toString();
});
export const selection = (page) => page.evaluate(async () => {
  const { EditorView } = await import('/codemirror.js');
  const { from, to } = EditorView.findFromDOM(document.querySelector('.cm-editor')).state.selection.main;
  return [from, to];
});
