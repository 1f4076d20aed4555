// Hostile Markdown in a real browser: every document of tests/node/hostile/ is rendered by the
// `sablet` tool, in the default rendering and in the viewer's (GitHub's, which keeps raw HTML
// through an allowlist), inserted the way the viewer inserts documents (a contextual fragment put
// into a live page's content element) and then poked at: load and error events, mouse movement,
// clicks on every link, focus and keyboard navigation, synthetic events on every element.
// No script may run, no handler may fire, nothing but images may be requested and nothing may
// land outside the content element.
//
//   node --test tests/node/markdown_hostile.test.js
// The tool is $SABLET, else the newest one built (see sablet-tools.js).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');

const corpusDir = path.join(__dirname, 'hostile');
const harnessUrl = 'quillora-test-harness.js';

const { findSabletTool } = require('./sablet-tools.js');
const findTool = () => findSabletTool('sablet', 'SABLET');

function render(file, viewer = false) {
  const args = viewer ? ['render', '--viewer', file] : ['render', file];
  return execFileSync(findTool(), args, { encoding: 'utf8', maxBuffer: 64 << 20 });
}

// A minimal Chrome DevTools Protocol client over one browser WebSocket (flattened sessions).
class Cdp {
  constructor(ws) {
    this.ws = ws;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    ws.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      if (msg.id !== undefined) {
        const waiter = this.pending.get(msg.id);
        this.pending.delete(msg.id);
        if (!waiter) return;
        if (msg.error) waiter.reject(new Error(`${waiter.method}: ${msg.error.message}`));
        else waiter.resolve(msg.result);
      } else {
        for (const listener of this.listeners) listener(msg);
      }
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.ws.send(JSON.stringify(msg));
    });
  }
  onEvent(listener) {
    this.listeners.push(listener);
  }
}

let browser;
let userDataDir;
let cdp;

async function launchBrowser() {
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-chromium-'));
  browser = spawn('/usr/bin/chromium', [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${userDataDir}`, '--remote-debugging-port=0', 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  const endpoint = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`chromium did not start:\n${text}`)), 30000);
    browser.stderr.on('data', (chunk) => {
      text += chunk.toString();
      const match = text.match(/DevTools listening on (ws:\/\/\S+)/);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    browser.on('exit', (code) => reject(new Error(`chromium exited (${code}):\n${text}`)));
  });
  const ws = new WebSocket(endpoint, { perMessageDeflate: false });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  cdp = new Cdp(ws);
}

// Opens a fresh page with a content element and the probes that see scripts run.
async function openPage() {
  const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
  const page = { targetId, sessionId, dialogs: [], foreignScripts: [], bindings: [], requests: [] };
  cdp.onEvent((msg) => {
    if (msg.sessionId !== sessionId) return;
    if (msg.method === 'Page.javascriptDialogOpening') {
      page.dialogs.push(msg.params.message);
      cdp.send('Page.handleJavaScriptDialog', { accept: false }, sessionId).catch(() => {});
    } else if (msg.method === 'Debugger.scriptParsed') {
      // Everything the harness evaluates carries its sourceURL; anything else is the document's.
      if (msg.params.url !== harnessUrl) page.foreignScripts.push(msg.params.url || '(inline)');
    } else if (msg.method === 'Runtime.bindingCalled') {
      page.bindings.push(msg.params.payload);
    } else if (msg.method === 'Network.requestWillBeSent') {
      page.requests.push({ type: msg.params.type, url: msg.params.request.url });
    }
  });
  const send = (method, params) => cdp.send(method, params, sessionId);
  page.send = send;
  page.eval = async (expression) => {
    const result = await send('Runtime.evaluate', {
      expression: `${expression}\n//# sourceURL=${harnessUrl}`,
      awaitPromise: true,
      returnByValue: true,
    });
    if (result.exceptionDetails) throw new Error(JSON.stringify(result.exceptionDetails));
    return result.result.value;
  };
  await send('Page.enable');
  await send('Runtime.enable');
  await send('Runtime.addBinding', { name: 'pwned' });
  await send('Debugger.enable');
  await page.eval(`
    document.documentElement.innerHTML =
      '<head><title>viewer</title></head><body><div id="content" class="markdown-body"></div></body>';
    // Links to the web leave the page in the viewer too; everything else may follow its course.
    document.addEventListener('click', (event) => {
      const link = event.target.closest && event.target.closest('a[href]');
      if (link && /^(https?|mailto):/i.test(link.getAttribute('href').trim())) event.preventDefault();
    }, true);
    true`);
  await send('Network.enable');
  return page;
}

async function closePage(page) {
  await cdp.send('Target.closeTarget', { targetId: page.targetId });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Inserts the HTML as the viewer does and interacts with everything in it.
async function insertAndPoke(page, html) {
  await page.eval(`(() => {
    const content = document.getElementById('content');
    const range = document.createRange();
    range.selectNodeContents(content);
    const fragment = range.createContextualFragment(${JSON.stringify(html)});
    content.replaceChildren(fragment);
    return true;
  })()`);
  await sleep(300);  // image loads and errors, autofocus, animations

  // Real input: move over every element and click every link.
  const elementCount = await page.eval(`document.querySelectorAll('#content *').length`);
  for (let i = 0; i < Math.min(elementCount, 400); i++) {
    const box = await page.eval(`(() => {
      const el = document.querySelectorAll('#content *')[${i}];
      if (!el) return null;
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) return null;
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, link: !!el.closest('a') };
    })()`);
    if (!box) continue;
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: box.x, y: box.y });
    if (box.link) {
      await page.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: box.x, y: box.y, button: 'left', clickCount: 1 });
      await page.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: box.x, y: box.y, button: 'left', clickCount: 1 });
    }
  }
  assert.ok(elementCount > 0, 'nothing to interact with');

  // Keyboard: tab through whatever is focusable.
  for (let i = 0; i < 40; i++) {
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
  }

  // Synthetic events on every element, including the ones real input cannot reach.
  await page.eval(`(() => {
    const types = ['mouseover', 'mouseenter', 'mousemove', 'mousedown', 'mouseup', 'click', 'dblclick',
      'contextmenu', 'pointerover', 'pointerdown', 'focus', 'focusin', 'blur', 'keydown', 'input', 'change',
      'toggle', 'load', 'error', 'animationstart', 'transitionend', 'wheel', 'copy', 'paste'];
    for (const el of document.querySelectorAll('#content *')) {
      if (typeof el.focus === 'function') el.focus();
      for (const type of types) el.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
      if (el.tagName === 'A') el.click();
    }
    return true;
  })()`);
  await sleep(500);  // javascript: navigations and timers run asynchronously
}

// What is in the inserted content that could carry script, or that stands outside it. The
// viewer's rendering keeps what GitHub's allowlist keeps: pictures' sources and details, authors'
// ids and names under their prefix, and the library's own task boxes.
async function structuralFindings(page, viewer = false) {
  return page.eval(`(() => {
    const viewer = ${viewer};
    const findings = [];
    const banned = 'script,iframe,frame,object,embed,style,link,meta,base,form,svg,math,template,noscript,textarea,video,audio,marquee,body,button,select,' +
      (viewer ? 'title,xmp,plaintext' : 'source,details');
    for (const el of document.querySelectorAll('#content ' + banned.split(',').join(',#content '))) {
      findings.push('element ' + el.tagName);
    }
    for (const el of document.querySelectorAll('#content input')) {
      if (el.type !== 'checkbox' || !el.disabled) findings.push('input ' + el.outerHTML);
    }
    for (const el of document.querySelectorAll('#content *')) {
      for (const attr of el.attributes) {
        if (/^on/i.test(attr.name)) findings.push(el.tagName + ' has ' + attr.name);
        if (['style', 'srcdoc', 'formaction', 'action', 'background', 'poster', 'cite', 'xlink:href', 'target'].includes(attr.name)) {
          findings.push(el.tagName + ' has ' + attr.name);
        }
        if (viewer && (attr.name === 'id' || attr.name === 'name') && !/^(user-content-|fn-|fnref-)/.test(attr.value)) {
          findings.push(el.tagName + ' has ' + attr.name + '=' + attr.value);
        }
      }
      const href = el.getAttribute('href');
      if (href !== null && href !== '#' && !/^\\s*(https?|mailto):/i.test(href)) findings.push('href ' + href);
      const src = el.getAttribute('src');
      if (src !== null && src !== '' && !/^\\s*(https?:|data:image\\/)/i.test(src)) findings.push('src ' + src);
      const srcset = el.getAttribute('srcset');
      if (srcset !== null && srcset.split(',').some((c) => !/^\\s*https?:/i.test(c))) findings.push('srcset ' + srcset);
    }
    const content = document.getElementById('content');
    if (document.body.children.length !== 1 || document.body.firstElementChild !== content) {
      findings.push('markup outside the content element: ' + Array.from(document.body.children, (e) => e.tagName + '#' + e.id).join(' '));
    }
    if (document.querySelectorAll('[id="content"]').length !== 1) findings.push('a second content element');
    if (location.href.split('#')[0] !== 'about:blank') findings.push('navigated to ' + location.href);
    return findings;
  })()`);
}

before(async () => {
  await launchBrowser();
});

after(async () => {
  if (browser) {
    const exited = new Promise((resolve) => (browser.exitCode !== null ? resolve() : browser.once('exit', resolve)));
    if (cdp) cdp.send('Browser.close').catch(() => {});
    const timer = setTimeout(() => browser.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
    if (cdp) cdp.ws.terminate();
  }
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

test('the probes see a handler that fires (control)', { timeout: 60000 }, async () => {
  const page = await openPage();
  try {
    await insertAndPoke(page, '<p>x</p><img src="" onerror="pwned(\'img\')"><a href="#" onmouseover="alert(1)">a</a>' +
      '<a href="javascript:pwned(\'js url\')">b</a><script>pwned("script")</script>');
    assert.ok(page.dialogs.length > 0, 'alert from a handler not seen');
    assert.ok(page.bindings.includes('img'), 'onerror not seen');
    assert.ok(page.bindings.includes('js url'), 'javascript: link not seen');
    assert.ok(page.bindings.includes('script'), 'inserted script not seen');
    assert.ok(page.foreignScripts.length > 0, 'foreign scripts not seen');
    assert.ok((await structuralFindings(page)).length > 0);
  } finally {
    await closePage(page);
  }
});

const corpus = fs.readdirSync(corpusDir).filter((name) => name.endsWith('.md')).sort();

test('the hostile corpus is there', () => {
  assert.ok(corpus.length >= 8, `only ${corpus.length} documents in ${corpusDir}`);
});

for (const name of corpus) {
  for (const viewer of [false, true]) {
    const rendering = viewer ? 'the viewer\'s rendering' : 'the default rendering';
    test(`no script runs from hostile ${name} in ${rendering}`, { timeout: 120000 }, async () => {
      const html = render(path.join(corpusDir, name), viewer);
      assert.ok(html.length > 0);
      const page = await openPage();
      try {
        await insertAndPoke(page, html);
        assert.deepEqual(page.dialogs, [], 'dialogs opened');
        assert.deepEqual(page.bindings, [], 'script called out');
        assert.deepEqual(page.foreignScripts, [], 'scripts compiled from the document');
        assert.deepEqual(page.requests.filter((r) => r.type !== 'Image'), [], 'requests other than images');
        assert.deepEqual(await structuralFindings(page, viewer), []);
      } finally {
        await closePage(page);
      }
    });
  }
}

// Shapes that cost the most to render or to show, generated here. Each must come out within a loose
// bound of time, of the tool's peak memory against its input, and of the size and nesting of its
// HTML: either the document, bounded, or the notice that it is too large to show. Under a
// sanitizer the figures mean little, so only the release tool's memory is held to them.
const TOO_LARGE = 'This document is too large to show';
const repeat = (piece, times) => piece.repeat(times);
const costlyShapes = [
  { name: 'a wide table, 20 MB', make: () => '|' + repeat('a|', 1000) + '\n|' + repeat('-|', 1000) + '\n' + repeat('|' + repeat('a|', 1000) + '\n', 9990), notice: true },
  { name: 'a wide header over 10 million one-cell rows', make: () => '|' + repeat('a|', 1000) + '\n|' + repeat('-|', 1000) + '\n' + repeat('a\n', 10000000), notice: true },
  { name: 'a narrow header over rows of 1,000 cells', make: () => 'a|b\n-|-\n' + repeat(repeat('a|', 1000) + '\n', 10000), notice: true },
  { name: 'two columns, a million rows', make: () => 'a|b\n-|-\n' + repeat('a|b\n', 1000000), notice: true },
  { name: 'two columns, 300,000 rows', make: () => 'a|b\n-|-\n' + repeat('a|b\n', 300000), cut: true },
  { name: '100 MB of NUL bytes', make: () => Buffer.alloc(100 << 20), notice: true },
  { name: '100,000 nested quotes', make: () => repeat('>', 100000) + ' x\n' },
  { name: '50,000 lists in quotes', make: () => repeat('> - ', 50000) + 'x\n' },
  { name: '50,000 nested emphases', make: () => repeat('*a ', 50000) + 'x' + repeat(' a*', 50000) + '\n' },
  { name: 'a paragraph of 20 MB', make: () => repeat('word ', 4000000) },
];

function renderMeasured(file) {
  const out = `${file}.html`;
  const started = Date.now();
  const outFd = fs.openSync(out, 'w');
  const run = spawnSync('/usr/bin/time', ['-f', '%M', findTool(), 'render', file], {
    encoding: 'utf8', stdio: ['ignore', outFd, 'pipe'], timeout: 120000,
  });
  fs.closeSync(outFd);
  assert.equal(run.status, 0, `${file}: ${run.stderr}`);
  return { seconds: (Date.now() - started) / 1000, peakBytes: Number(run.stderr.trim().split('\n').pop()) * 1024, html: fs.readFileSync(out, 'utf8') };
}

function deepest(html) {
  let depth = 0, most = 0;
  for (const [, close, name] of html.matchAll(/<(\/?)([a-z0-9]+)[^>]*>/g)) {
    if (['br', 'hr', 'img', 'input'].includes(name)) continue;
    depth += close ? -1 : 1;
    most = Math.max(most, depth);
  }
  return most;
}

test('costly shapes render within bounds of time, memory, size and nesting', { timeout: 600000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-costly-'));
  const sanitized = /asan/.test(findTool());
  try {
    for (const shape of costlyShapes) {
      const file = path.join(dir, 'shape.md');
      const markdown = shape.make();
      fs.writeFileSync(file, markdown);
      const size = fs.statSync(file).size;
      const { seconds, peakBytes, html } = renderMeasured(file);
      assert.ok(seconds < 30, `${shape.name}: ${seconds} s`);
      // The tree is bounded whole, so small documents may take more per byte, never more in all.
      if (!sanitized) assert.ok(peakBytes < Math.max(40 * size, 768 << 20), `${shape.name}: ${peakBytes >> 20} MiB for ${size >> 20} MB`);
      assert.equal(html.startsWith(`<p>${TOO_LARGE}`), !!shape.notice, shape.name);
      if (shape.notice) continue;
      assert.ok(html.length < 8 * size + 65536, `${shape.name}: ${html.length} bytes of HTML`);
      assert.ok(deepest(html) <= 102, `${shape.name}: nests ${deepest(html)} deep`);
      assert.equal(html.includes('This table is too long to show whole'), !!shape.cut, shape.name);
      for (const [, text] of html.matchAll(/<p>([^<]*)<\/p>/g)) {
        const chars = text.replace(/&[a-z]+;/g, '.').length;
        assert.ok(chars <= 65536, `${shape.name}: a paragraph of ${chars}`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
