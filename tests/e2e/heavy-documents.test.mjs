// Documents that are costly to render: a hostile table renders quickly into a readable page with
// memory kept in bounds, and a long render never holds up another window.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fixtures, launch, pssMiB, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');

test('a hostile table renders as a readable page; another window stays usable and memory stays bounded', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-heavy-'));
  // A header of 5,000 columns over 5,000 one-cell rows, then many small tables of the same kind.
  const N = 5000;
  const hostile = path.join(tmp, 'hostile.md');
  fs.writeFileSync(hostile, '# Hostile\n\n' + 'x|'.repeat(N) + '\n' + '-|'.repeat(N) + '\n' + 'x|\n'.repeat(N) + '\n' +
    ('y|'.repeat(200) + '\n' + '-|'.repeat(200) + '\n' + 'y\n'.repeat(600) + '\n').repeat(40));
  const app = await launch([path.join(fixtures, 'sample.md')]);
  try {
    const first = await app.page(labelFor(path.join(fixtures, 'sample.md')));
    await waitFor(() => first.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'the first document' });
    await first.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(hostile)} })`);
    const second = await app.page(labelFor(hostile));
    await waitFor(() => second.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Hostile'`),
      { what: 'the hostile document', timeout: 30000 });
    await waitFor(() => second.evaluate(`!document.getElementById('markdown-content').hasAttribute('aria-busy')`),
      { what: 'all of the hostile document', timeout: 30000 });
    // The table is cut where it would only be filling in cells; the rest is there as text.
    assert.ok(await second.evaluate(`document.querySelectorAll('#markdown-content table').length >= 1`));
    assert.ok(await second.evaluate(`document.querySelector('#markdown-content').textContent.includes('x|')`));
    const started = Date.now();
    assert.ok((await first.evaluate(`window.quillora.invoke('get_all_windows', {}).then((w) => w.length)`)) >= 2);
    assert.ok(Date.now() - started < 5000, 'the first window answers');
    const mib = pssMiB(app.proc.pid);
    assert.ok(mib < 1024, `program memory ${mib.toFixed(0)} MiB`);
  } finally {
    await app.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('documents no window could hold show bounded or as a notice; another window stays usable and memory stays bounded', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-heavy-'));
  const docs = [
    // 100,000 nested quotes: the nesting stops at a fixed depth, and the word is there.
    { name: 'quotes.md', text: '>'.repeat(100000) + ' deepest\n', shown: `document.querySelector('#markdown-content').textContent.includes('deepest') && document.querySelectorAll('#markdown-content blockquote').length <= 100` },
    // A million table rows: too large for any window.
    { name: 'million.md', text: 'a|b\n-|-\n' + 'a|b\n'.repeat(1000000), shown: `document.querySelector('#markdown-content').textContent.startsWith('This document is too large to show')` },
    // 300,000 rows: the first ones as a table, the rest as their text (in blocks of some 64 KiB).
    { name: 'rows.md', text: 'a|b\n-|-\n' + 'c|d\n'.repeat(299999) + 'last|row\n', shown: `document.querySelector('#markdown-content table') !== null && document.querySelector('#markdown-content').textContent.includes('This table is too long to show whole') && [...document.querySelectorAll('#markdown-content pre')].at(-1)?.textContent.endsWith('last|row\\n')` },
  ];
  const app = await launch([path.join(fixtures, 'sample.md')]);
  try {
    const first = await app.page(labelFor(path.join(fixtures, 'sample.md')));
    await waitFor(() => first.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'the first document' });
    let peak = 0;
    for (const doc of docs) {
      const file = path.join(tmp, doc.name);
      fs.writeFileSync(file, doc.text);
      const started = Date.now();
      await first.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(file)} })`);
      const page = await app.page(labelFor(file), { timeout: 30000 });
      const sampler = setInterval(() => { peak = Math.max(peak, pssMiB(app.proc.pid)); }, 200);
      try {
        await waitFor(() => page.evaluate(`!document.getElementById('markdown-content').hasAttribute('aria-busy') && (${doc.shown})`),
          { what: `${doc.name} shown`, timeout: 60000, interval: 200 });
      } finally {
        clearInterval(sampler);
      }
      const shownIn = (Date.now() - started) / 1000;
      const asked = Date.now();
      assert.ok((await first.evaluate(`window.quillora.invoke('get_all_windows', {}).then((w) => w.length)`)) >= 2);
      assert.ok(Date.now() - asked < 5000, 'the first window answers');
      peak = Math.max(peak, pssMiB(app.proc.pid));
      console.log(`${doc.name}: shown in ${shownIn.toFixed(1)} s, peak ${peak.toFixed(0)} MiB`);
      await page.evaluate('window.quillora.currentWindow.close()').catch(() => {});
      await waitFor(async () => (await app.labels()).length === 1, { what: `${doc.name} to close` });
    }
    assert.ok(peak < 1536, `program memory ${peak.toFixed(0)} MiB`);
  } finally {
    await app.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('a long render answers after a quicker request from another window, and closing its window leaves the program running', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-heavy-'));
  const block = '```js\n' + 'function f(a, b) { return `${a}` + /re+/g.test(b) ? [1, 2.5, "s"] : null; } // c\n'.repeat(40) + '```\n\n';
  const big = path.join(tmp, 'big.md');
  fs.writeFileSync(big, '# Big\n\n' + block.repeat(2500));  // some 8 MB of highlighted code
  const app = await launch([path.join(fixtures, 'sample.md')]);
  try {
    const first = await app.page(labelFor(path.join(fixtures, 'sample.md')));
    await waitFor(() => first.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'the first document' });
    await first.evaluate(`window.quillora.invoke('create_new_window_command', {})`);
    const second = await app.page((label) => label && /^markdown-[0-9a-f]{8}-/.test(label));
    // The second window asks for a long render; the first window's request, made after it, is
    // answered first, since rendering does not take the GUI thread.
    const order = await first.evaluate(`(async () => {
      const order = [];
      const content = ${JSON.stringify('# Long\n\n' + block.repeat(600))};
      const long = window.quillora.invoke('parse_markdown', { content }).then(() => order.push('render'));
      await new Promise((r) => setTimeout(r, 20));
      await window.quillora.invoke('get_all_windows', {}).then(() => order.push('quick'));
      await long;
      return order.join(',');
    })()`);
    assert.equal(order, 'quick,render');
    // A window whose document is still rendering closes at once; the program goes on.
    await second.evaluate(`import('./main.js').then((m) => { m.openFile(${JSON.stringify(big)}); })`);
    await second.evaluate('window.quillora.currentWindow.close()').catch(() => {});
    await waitFor(async () => (await app.labels()).length === 1, { what: 'the rendering window to close' });
    assert.equal(app.proc.exitCode, null);
    assert.ok(await first.evaluate(`window.quillora.invoke('get_all_windows', {}).then((w) => w.length === 1)`));
  } finally {
    await app.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
