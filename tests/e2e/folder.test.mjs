// A folder of documents in the real program: links between documents open or focus their
// windows (and say why when they cannot), and a window that follows its file refreshes by itself.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, sleep, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');
const filler = (n) => Array.from({ length: n }, (_, i) => `Paragraph ${i} of the filler text.\n`).join('\n');

function makeFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-folder-'));
  fs.mkdirSync(path.join(dir, 'docs'));
  fs.writeFileSync(path.join(dir, 'README.md'), [
    '# Read me', '',
    '[guide](guide.md) [part two](guide.md#part-two) [folder](docs) [missing](missing.md) [tool](tool.exe) [notes](docs/notes.txt) [deep](deep.md#the-end)',
    '', filler(3),
  ].join('\n'));
  fs.writeFileSync(path.join(dir, 'guide.md'), `# Guide\n\n${filler(150)}\n## Part two\n\nThe second part.\n\n${filler(150)}`);
  fs.writeFileSync(path.join(dir, 'deep.md'), `# Deep\n\n${filler(200)}\n## The end\n\nLast words.\n\n${filler(20)}`);
  fs.writeFileSync(path.join(dir, 'tool.exe'), 'MZ');
  fs.writeFileSync(path.join(dir, 'docs', 'notes.txt'), 'plain notes\n');
  return dir;
}

// Whether the heading with this text stands at the top of the view.
const headingAtTop = (page, tag, text) => page.evaluate(`(() => {
  const h = [...document.querySelectorAll('#markdown-content ${tag}')].find((e) => e.textContent === ${JSON.stringify(text)});
  return !!h && Math.abs(h.getBoundingClientRect().top - document.querySelector('.content-wrapper').getBoundingClientRect().top) < 40;
})()`);
const click = (page, target) => page.evaluate(`document.querySelector('#markdown-content a[data-target=${JSON.stringify(target)}]').click()`);
const notice = (page) => page.evaluate(`document.querySelector('.notice')?.textContent ?? null`);

test('links between documents open their windows, focus open ones, and refusals are told', async () => {
  const dir = makeFolder();
  const readme = path.join(dir, 'README.md');
  const app = await launch([readme], { cwd: dir });
  try {
    const page = await app.page(labelFor(readme));
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content a[data-target="guide.md"]')`), { what: 'the README' });

    await click(page, 'guide.md');
    const guide = await app.page(labelFor(path.join(dir, 'guide.md')));
    await waitFor(() => guide.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Guide'`), { what: 'the guide' });
    assert.equal(await guide.evaluate(`document.querySelector('.content-wrapper').scrollTop`), 0);

    // The same document again, with a place in it: no second window, and the open one scrolls there.
    await click(page, 'guide.md#part-two');
    await waitFor(() => headingAtTop(guide, 'h2', 'Part two'), { what: 'the guide scrolled to part two' });
    assert.deepEqual(await app.labels(), [labelFor(readme), labelFor(path.join(dir, 'guide.md'))].sort());

    const refusals = [
      ['docs', 'Cannot open \u201cdocs\u201d: it is a folder'],
      ['missing.md', 'Cannot open \u201cmissing.md\u201d: there is no such file'],
      ['tool.exe', 'Cannot open \u201ctool.exe\u201d: Quillora shows Markdown, JSON, YAML, text and PDF files'],
    ];
    for (const [target, why] of refusals) {
      await click(page, target);
      await waitFor(async () => (await notice(page)) === why, { what: `the notice for ${target}` });
    }
    assert.equal((await app.labels()).length, 2);
    assert.match(app.stderr, /Refused a link from .*README\.md: Cannot open \u201ctool\.exe\u201d/);

    await click(page, 'docs/notes.txt');
    const notes = await app.page(labelFor(path.join(dir, 'docs', 'notes.txt')));
    await waitFor(() => notes.evaluate(`document.querySelector('#markdown-content pre.plain-text')?.textContent === 'plain notes\\n'`),
      { what: 'the notes' });
    // A new window for a place in its document goes there once shown.
    await click(page, 'deep.md#the-end');
    const deep = await app.page(labelFor(path.join(dir, 'deep.md')));
    await waitFor(() => headingAtTop(deep, 'h2', 'The end'), { what: 'the new window at the end' });
    assert.equal((await app.labels()).length, 4);

    // Nothing navigated: every page is still the program's own viewer page.
    for (const t of await app.targets()) assert.match(t.url, /^quillora:\/\/localhost\/index\.html/);
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a window that follows its file refreshes by itself and keeps the reader\'s place', async () => {
  const dir = makeFolder();
  const guide = path.join(dir, 'guide.md');
  const app = await launch([guide], { cwd: dir });
  try {
    const page = await app.page(labelFor(guide));
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Guide'`), { what: 'the guide' });
    await waitFor(() => app.windowTitles().includes('Quillora - guide.md'), { what: 'the shown window' });
    await sleep(1000);  // the watcher starts after the window is shown

    // Ctrl+Shift+R turns following on, and the choice is kept for the next window.
    app.key('Quillora - guide.md', 'ctrl+shift+r');
    await waitFor(() => page.evaluate(`document.getElementById('refresh-btn').classList.contains('following')`), { what: 'following' });
    assert.equal(await page.evaluate(`window.quillora.invoke('get_follow_changes')`), true);

    const scroller = `document.querySelector('.content-wrapper')`;
    await page.evaluate(`${scroller}.scrollTop = 2000`);
    await sleep(200);
    const top = await page.evaluate(`${scroller}.scrollTop`);
    assert.ok(top > 1500, `scrolled to ${top}`);

    const text = fs.readFileSync(guide, 'utf8');
    fs.writeFileSync(guide, text.replace('The second part.', 'The second part, changed.'));
    await waitFor(() => page.evaluate(`document.getElementById('markdown-content').textContent.includes('The second part, changed.')`),
      { what: 'the change shown by itself' });
    assert.equal(await page.evaluate(`document.getElementById('refresh-indicator').classList.contains('show')`), false);
    assert.ok(Math.abs((await page.evaluate(`${scroller}.scrollTop`)) - top) < 30, 'the place is kept');

    // Deleted: the error block; back again: the last good place.
    fs.rmSync(guide);
    await waitFor(() => page.evaluate(`/^Failed to stat file: /.test(document.querySelector('#markdown-content pre')?.textContent ?? '')`),
      { what: 'the error block' });
    fs.writeFileSync(guide, text);
    await waitFor(() => page.evaluate(`document.querySelector('#markdown-content h1')?.textContent === 'Guide'`), { what: 'the guide back' });
    await waitFor(async () => Math.abs((await page.evaluate(`${scroller}.scrollTop`)) - top) < 30, { what: 'the last good place' });

    // Text put in above the view moves the view with it: the lines read stay where they were.
    const partTwo = `[...document.querySelectorAll('#markdown-content h2')].find((h) => h.textContent === 'Part two').getBoundingClientRect().top`;
    await page.evaluate(`${scroller}.scrollTop += ${partTwo} - 100`);
    await sleep(200);
    const before = await page.evaluate(partTwo);
    fs.writeFileSync(guide, text.replace('# Guide\n', `# Guide\n\n${'A new paragraph at the start.\n\n'.repeat(40)}`)
      .replace('The second part.', 'The second part, changed.'));
    await waitFor(() => page.evaluate(`document.getElementById('markdown-content').textContent.includes('A new paragraph')`),
      { what: 'the text put in above' });
    await sleep(200);
    assert.ok(Math.abs((await page.evaluate(partTwo)) - before) < 30, 'the lines read stay in view');

    // The refresh button's menu turns it off again.
    await page.evaluate(`document.getElementById('refresh-btn').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))`);
    assert.equal(await page.evaluate(`document.getElementById('refresh-menu').classList.contains('show')`), true);
    assert.equal(await page.evaluate(`document.getElementById('follow-option').getAttribute('aria-checked')`), 'true');
    await page.evaluate(`document.getElementById('follow-option').click()`);
    await waitFor(() => page.evaluate(`!document.getElementById('refresh-btn').classList.contains('following')`), { what: 'not following' });
    fs.writeFileSync(guide, '# Changed again\n');
    await waitFor(() => page.evaluate(`document.getElementById('refresh-indicator').classList.contains('show')`), { what: 'the marker' });
    assert.equal(await page.evaluate(`document.querySelector('#markdown-content h1').textContent`), 'Guide');
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
