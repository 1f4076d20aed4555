// Raw HTML of READMEs in the real window, through GitHub's allowlist: a details element opens on
// a click, a picture follows the window's theme, superscripts and right-to-left text show; and the
// hostile raw HTML documents stay harmless there: no handler runs, nothing navigates, no form or
// style, nothing is requested but images, nothing lands outside the document's element. One
// launch for all of it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');
const square = (fill) => `<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="${fill}"/></svg>`;

// Serves the picture's two sources; every request is recorded.
function imageServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': 'image/svg+xml' });
    res.end(square(req.url.includes('dark') ? 'black' : 'white'));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, requests, origin: `http://127.0.0.1:${server.address().port}` })));
}

const probe = `(() => {
  const content = document.getElementById('markdown-content');
  const findings = [];
  if (document.querySelectorAll('#markdown-content').length !== 1) findings.push('a second content element');
  for (const el of content.querySelectorAll('script, style, iframe, object, embed, form, input:not([type="checkbox"][disabled]), button, textarea, select, svg, math, base, meta, link, template')) findings.push('element ' + el.tagName);
  for (const el of content.querySelectorAll('*')) {
    for (const attr of el.attributes) if (/^on/i.test(attr.name) || attr.name === 'style' || attr.name === 'class' && !el.closest('.highlight, .footnotes, .footnote-reference') && !/^(footnote|local-image)/.test(attr.value)) findings.push(el.tagName + ' ' + attr.name + '=' + attr.value);
  }
  for (const el of document.body.querySelectorAll('[id^="user-content-"], [name^="user-content-"]')) if (!content.contains(el)) findings.push('outside: ' + el.outerHTML.slice(0, 80));
  if (document.body.dataset.pwned) findings.push('a handler ran: ' + document.body.dataset.pwned);
  return findings;
})()`;

test('raw HTML in the real window: GitHub constructs work and hostile forms stay harmless', { timeout: 180000 }, async () => {
  const images = await imageServer();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-rawhtml-'));
  const doc = path.join(dir, 'readme.md');
  fs.writeFileSync(doc, `<div align="center">
  <h1>Centred title</h1>
  <p>A tagline</p>
</div>

The limit is 2<sup>32</sup> bytes.

<details>
<summary>More</summary>

Hidden text

</details>

<picture>
  <source media="(prefers-color-scheme: dark)" srcset="${images.origin}/dark.svg">
  <img alt="logo" src="${images.origin}/light.svg">
</picture>

<p dir="rtl">مرحبا بالعالم</p>

<img src="x" onerror="document.body.dataset.pwned='img'"> <a href="javascript:document.body.dataset.pwned='link'">link</a>
`);
  const hostile = fs.readdirSync(path.join(repoRoot, 'tests/node/hostile')).filter((n) => n.startsWith('raw-html'));
  for (const name of hostile) {
    // The corpus's alert() calls become marks a probe can read without a dialog holding the page.
    const text = fs.readFileSync(path.join(repoRoot, 'tests/node/hostile', name), 'utf8').replace(/alert\(/g, "(document.body.dataset.pwned=String)(");
    fs.writeFileSync(path.join(dir, name), text);
  }
  const app = await launch([doc], { cwd: dir });
  try {
    const page = await app.page(labelFor(doc));
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content details')`), { what: 'the document' });
    const url = await page.evaluate('location.href');

    assert.equal(await page.evaluate(`getComputedStyle(document.querySelector('#markdown-content div[align=center] h1')).textAlign`), '-webkit-center');
    assert.equal(await page.evaluate(`document.querySelector('#markdown-content sup').textContent`), '32');
    assert.equal(await page.evaluate(`getComputedStyle(document.querySelector('#markdown-content p[dir=rtl]')).direction`), 'rtl');
    assert.equal(await page.evaluate(`getComputedStyle(document.querySelector('#markdown-content p[dir=auto]')).direction`), 'ltr');

    // Closed at first; a click on its summary opens it and another closes it.
    const open = () => page.evaluate(`document.querySelector('#markdown-content details').open`);
    assert.equal(await open(), false);
    await page.evaluate(`document.querySelector('#markdown-content summary').click()`);
    assert.equal(await open(), true);
    await page.evaluate(`document.querySelector('#markdown-content summary').click()`);
    assert.equal(await open(), false);

    // The picture follows the theme chosen in the window.
    const shows = (name) => waitFor(() => page.evaluate(`(() => { const i = document.querySelector('#markdown-content picture img'); return i.complete && i.currentSrc.endsWith('/${name}.svg'); })()`),
      { what: `the ${name} source` });
    for (const [theme, name] of [['light', 'light'], ['dark', 'dark'], ['drac', 'dark'], ['light', 'light']]) {
      await page.evaluate(`document.getElementById('theme-btn').click(); document.querySelector('.theme-option[data-theme="${theme}"]').click()`);
      await shows(name);
    }

    // Every hostile document in turn, through the window's own link handling: poked, then probed.
    for (const name of ['readme.md', ...hostile]) {
      if (name !== 'readme.md') {
        await page.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(path.join(dir, name))} })`);
      }
      const shown = name === 'readme.md' ? page : await app.page(labelFor(path.join(dir, name)));
      await waitFor(() => shown.evaluate(`document.querySelector('#markdown-content').children.length > 0`), { what: name });
      const here = await shown.evaluate('location.href');
      await shown.evaluate(`(() => {
        for (const el of document.querySelectorAll('#markdown-content *')) {
          for (const type of ['mouseover', 'click', 'focus', 'error', 'load', 'toggle', 'animationstart']) el.dispatchEvent(new Event(type, { bubbles: true }));
        }
        for (const a of document.querySelectorAll('#markdown-content a')) a.click();
        return true;
      })()`);
      await sleep(500);
      assert.deepEqual(await shown.evaluate(probe), [], name);
      assert.equal(await shown.evaluate('location.href'), here, `${name} navigated`);
      // Only images are fetched: the page's own modules and stylesheets come from its scheme.
      const fetched = await shown.evaluate(`performance.getEntriesByType('resource').filter((e) => !e.name.startsWith('quillora:')).map((e) => e.initiatorType + ' ' + e.name)`);
      assert.deepEqual(fetched.filter((f) => !f.startsWith('img ')), [], name);
    }
    assert.equal(await page.evaluate('location.href'), url);
    assert.ok(images.requests.every((r) => /\/(dark|light)\.svg$/.test(r)), images.requests.join(' '));
  } finally {
    await app.close();
    images.server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
