// JSON and YAML in the real program: a package.json in its own member order with its numbers as
// written, a YAML with comments and anchors as written and, after Ctrl+U (pressed through Qt), in
// its canonical form, which a window opened later takes too; a YAML that does not read shown with
// the parser's message in a bar above it; the JSON folded all and unfolded from the keys.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fixtures, launch, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const dir = path.join(fixtures, 'data');
const openIn = (page, file) => page.evaluate(`import('./main.js').then((m) => m.openFile(${JSON.stringify(file)}))`);
const shownText = (page) => page.evaluate(`document.querySelector('#markdown-content .highlight pre')?.textContent ?? ''`);
// The text shown once `check` holds for it.
const waitForText = (page, check, what) => waitFor(async () => {
  const text = await shownText(page);
  return check(text) ? text : null;
}, { what });

test('JSON and YAML are shown as written, the canonical form is one key away and is kept', async () => {
  const app = await launch([path.join(dir, 'package.json')], { cwd: dir });
  try {
    const page = await app.page('markdown-file-');
    const json = await waitForText(page, (t) => t.includes('"name"'), 'package.json');
    const at = (key) => json.indexOf(`"${key}"`);
    assert.ok(at('name') < at('version') && at('version') < at('scripts') && at('dependencies') < at('limits'), json);
    assert.ok(at('zod') < at('axios'), json);
    for (const written of ['1.10', '12345678901234567890123', '1e2']) assert.ok(json.includes(written), written);
    await waitFor(() => app.windowTitles().includes('Quillora - package.json'), { what: 'the window' });
    assert.equal(await page.evaluate(`document.getElementById('form-btn').hidden`), false);

    // The path under the pointer in the status line; the context menu copies it, the shortcut the value.
    const ratio = await page.evaluate(`(() => {
      const pre = document.querySelector('#markdown-content pre');
      const index = pre.textContent.split('\\n').findIndex((l) => l.includes('"ratio"'));
      const r = pre.getBoundingClientRect();
      const h = parseFloat(getComputedStyle(pre).lineHeight);
      return { x: r.left + 120, y: r.top + pre.clientTop + parseFloat(getComputedStyle(pre).paddingTop) + h * (index + 0.5) };
    })()`);
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: ratio.x, y: ratio.y });
    await waitFor(() => page.evaluate(`document.querySelector('[role="status"]#path-status').textContent === '.limits.ratio'`),
      { what: 'the path in the status line' });
    for (const type of ['mousePressed', 'mouseReleased']) {
      await page.send('Input.dispatchMouseEvent', { type, x: ratio.x, y: ratio.y, button: 'right', clickCount: 1 });
    }
    await waitFor(() => page.evaluate(`document.getElementById('data-menu').classList.contains('show')`), { what: 'the menu' });
    await page.evaluate(`document.querySelector('#data-menu [data-copy="path"]').click()`);
    await waitFor(async () => (await page.evaluate(`navigator.clipboard.readText()`)) === '.limits.ratio', { what: 'the path copied', interval: 200 });
    app.key('Quillora - package.json', 'ctrl+shift+v');
    await waitFor(async () => (await page.evaluate(`navigator.clipboard.readText()`)) === '1.10', { what: 'the value copied', interval: 200 });

    const yaml = path.join(dir, 'deploy.yaml');
    await openIn(page, yaml);
    const written = await waitForText(page, (t) => t.includes('# Deployment'), 'the YAML as written');
    for (const kept of ['&defaults', '# shared by every container', '<<: *defaults', "!note 'kept as written'", '"registry.example/web:1.10"']) {
      assert.ok(written.includes(kept), kept);
    }
    assert.equal(await page.evaluate(`document.getElementById('parse-problem').hidden`), true);

    app.key('Quillora - deploy.yaml', 'ctrl+u');
    const canonical = await waitForText(page, (t) => t.length > 0 && !t.includes('#'), 'the canonical YAML');
    assert.ok(!canonical.includes('&defaults') && !canonical.includes('*defaults'), canonical);
    assert.equal(canonical.split('registry.example/web:1.10').length, 3, canonical);  // the alias's content again
    assert.equal(await page.evaluate(`document.getElementById('form-btn').getAttribute('aria-pressed')`), 'true');

    // A window opened now shows YAML in the canonical form too, JSON still as written.
    const values = path.join(dir, 'values.yml');
    await page.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(values)} })`);
    const second = await app.page('markdown-file-' + Buffer.from(values, 'utf8').toString('base64url'));
    const later = await waitForText(second, (t) => t.includes('mirror'), 'the window opened later');
    assert.ok(!later.includes('#') && !later.includes('*img'), later);
    await openIn(page, path.join(dir, 'package.json'));
    await waitForText(page, (t) => t.indexOf('"name"') < t.indexOf('"dependencies"') && t.includes('1.10'), 'JSON still as written');

    // Fold all and unfold all from the keys: one row with its summary, then every line again.
    await waitFor(() => page.evaluate(`document.querySelectorAll('.fold-marker').length > 0`), { what: 'the fold markers' });
    app.key('Quillora - package.json', 'ctrl+shift+k');
    await waitFor(() => page.evaluate(`(() => {
      const code = document.querySelector('#markdown-content pre > code');
      const summary = code.querySelector('.fold-summary');
      return code.textContent === '{' && summary && getComputedStyle(summary, '::after').content === '"\u2026} 6 keys"';
    })()`), { what: 'everything folded' });
    assert.equal(await page.evaluate(`document.querySelector('.fold-marker').getAttribute('aria-expanded')`), 'false');
    app.key('Quillora - package.json', 'ctrl+shift+j');
    await waitForText(page, (t) => t.includes('"limits"') && t.includes('1.10'), 'everything unfolded');

    // A YAML that does not read: its text, and the parser's message with its position above it.
    await openIn(page, path.join(dir, 'broken.yaml'));
    await page.evaluate(`document.getElementById('form-btn').click()`);  // back to the text as written for YAML
    await waitForText(page, (t) => t.includes('containers: [web,'), 'the broken YAML as written');
    const bar = await waitFor(() => page.evaluate(`(() => {
      const bar = document.getElementById('parse-problem');
      return !bar.hidden && bar.offsetHeight > 0 ? bar.textContent.trim() : null;
    })()`), { what: 'the parse bar' });
    assert.match(bar, /^Invalid YAML: .* at line \d+ column \d+$/);
  } finally {
    await app.close();
  }
});
