// Local images in the real program: nothing loads before "Show"; after it, images inside the Git
// working tree load through the image route and everything else shows its alternative text; the
// route refuses what the page was not granted; a changed image marks the window for refresh; and
// "Always" holds for a new window.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, repoRoot, sleep, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

const icon = (name) => fs.readFileSync(path.join(repoRoot, 'app/resources/icons', name));
const SVG = '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#c33"/></svg>\n';

// repo/ (a Git working tree) with docs/README.md naming an image of each kind; outside/ beside it.
function makeFixture() {
  const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-images-')));
  const repo = path.join(tmp, 'repo');
  const docs = path.join(repo, 'docs');
  fs.mkdirSync(path.join(docs, 'img'), { recursive: true });
  fs.mkdirSync(path.join(repo, 'shared'));
  fs.mkdirSync(path.join(tmp, 'outside'));
  execFileSync('git', ['init', '-q', repo]);
  fs.writeFileSync(path.join(docs, 'img/shot.png'), icon('32x32.png'));
  fs.writeFileSync(path.join(docs, 'diagram.svg'), SVG);
  fs.writeFileSync(path.join(docs, 'fake.png'), 'GIF? no: plain text pretending to be a picture\n');
  fs.writeFileSync(path.join(repo, 'shared/up.png'), icon('128x128.png'));
  fs.writeFileSync(path.join(tmp, 'outside/secret.png'), icon('32x32.png'));
  fs.writeFileSync(path.join(docs, 'unnamed.png'), icon('32x32.png'));
  fs.symlinkSync(path.join(tmp, 'outside/secret.png'), path.join(docs, 'escape.png'));
  const readme = path.join(docs, 'README.md');
  fs.writeFileSync(readme, [
    '# Images', '',
    '![shot](img/shot.png) ![diagram](diagram.svg) ![up](../shared/up.png)', '',
    '![gone](missing.png) ![fake](fake.png) ![escape](escape.png) ![outside](../../outside/secret.png)', '',
  ].join('\n'));
  const other = path.join(docs, 'OTHER.md');
  fs.writeFileSync(other, '# Other\n\n![shot](img/shot.png)\n');
  return { tmp, repo, docs, readme, other };
}

const labelFor = (p) => 'markdown-file-' + Buffer.from(p, 'utf8').toString('base64url');
const barText = `(() => { const b = document.getElementById('local-images-bar'); return b && !b.hidden ? b.querySelector('.local-images-text').textContent : null; })()`;
const imageState = `JSON.stringify(Array.from(document.querySelectorAll('#markdown-content img')).map((i) => [
  i.alt, i.complete && i.naturalWidth > 0 && i.offsetWidth > 0,
  i.nextElementSibling && i.nextElementSibling.classList.contains('local-image-alt') ? i.nextElementSibling.textContent : null]))`;
const imageRequests = `performance.getEntriesByType('resource').filter((e) => e.name.includes('/image/')).length`;
// What the image route answers this page for a URL: the status and type, or 'refused'.
const fetchFrom = (page, url) => page.evaluate(`new Promise((resolve) => {
  const request = new XMLHttpRequest();
  try {
    request.open('GET', ${JSON.stringify(url)});
  } catch (e) {
    resolve('refused');  // not even a URL to the browser (a NUL escape)
    return;
  }
  request.onload = () => resolve(request.status + ' ' + request.getResponseHeader('content-type'));
  request.onerror = () => resolve('refused');
  request.send();
})`);
const srcOf = (page, alt) => page.evaluate(`document.querySelector('#markdown-content img[alt="${alt}"]').src`);

test('local images load only after Show, only from inside the working tree, for this window only', async () => {
  const fx = makeFixture();
  const app = await launch([fx.readme], { cwd: fx.docs });
  try {
    const page = await app.page(labelFor(fx.readme));
    await waitFor(() => page.evaluate(barText), { what: 'the local images bar' });
    assert.equal(await page.evaluate(barText), 'This document refers to 7 local images');
    await sleep(500);
    assert.equal(await page.evaluate(imageRequests), 0, 'nothing loaded before Show');
    assert.ok(!app.stderr.includes('local image'), app.stderr);

    await page.evaluate(`document.getElementById('local-images-show').click()`);
    const expected = [
      ['shot', true, null], ['diagram', true, null], ['up', true, null],
      ['gone', false, 'gone'], ['fake', false, 'fake'], ['escape', false, 'escape'], ['outside', false, 'outside'],
    ];
    await waitFor(async () => (await page.evaluate(imageState)) === JSON.stringify(expected), { what: 'every image settled', timeout: 5000 })
      .catch(() => {});
    assert.deepEqual(JSON.parse(await page.evaluate(imageState)), expected);
    assert.equal(await page.evaluate(barText), null);

    // The route, asked directly by this page.
    const shot = await srcOf(page, 'shot');
    const fake = await srcOf(page, 'fake');
    const token = shot.split('/')[4];
    assert.match(shot, /^quillora:\/\/localhost\/image\/[0-9a-f]{32}\/docs\/img\/shot\.png\?v=[0-9.-]+$/);
    assert.equal(await fetchFrom(page, shot), '200 image/png');
    assert.equal(await fetchFrom(page, await srcOf(page, 'diagram')), '200 image/svg+xml');
    const base = `quillora://localhost/image/${token}`;
    for (const url of [
      fake,                                              // granted, but not an image
      `${base}/docs/unnamed.png`,                        // in the tree, not named by the document
      `${base}/docs/escape.png`,                         // a link out of the tree
      `${base}/docs/README.md`,
      `${base}/docs/img`,                                // a folder
      `${base}/etc/passwd`,
      `${base}/docs/%2e%2e/%2e%2e/etc/passwd`,
      `${base}/docs/img%252fshot.png`,                   // double-encoded
      `${base}/docs/img/shot.png%00.png`,
      `quillora://localhost/image/${'0'.repeat(32)}/docs/img/shot.png`,
      `quillora://localhost/image/${token}/../../../../etc/passwd`,
    ]) assert.equal(await fetchFrom(page, url), 'refused', url);
    // Refused by the route's own checks, each for its reason.
    for (const reason of ['not an image', 'not named by the document', 'malformed path'])
      assert.ok(app.stderr.includes(`: ${reason}\n`), reason);

    // Another window's grant is not this window's: each refuses the other's token.
    await page.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(fx.other)} })`);
    const other = await app.page(labelFor(fx.other));
    await waitFor(() => other.evaluate(barText), { what: 'the bar in the other window' });
    await other.evaluate(`document.getElementById('local-images-show').click()`);
    await waitFor(() => other.evaluate(`document.querySelector('img[alt="shot"]').naturalWidth > 0`), { what: 'the other window\'s image' });
    const otherShot = await srcOf(other, 'shot');
    assert.notEqual(otherShot, shot);
    assert.equal(await fetchFrom(other, otherShot), '200 image/png');
    assert.equal(await fetchFrom(page, otherShot), 'refused');
    assert.equal(await fetchFrom(other, shot), 'refused');

    // A changed image marks the window; refresh reads it again under a new grant.
    const marker = `document.getElementById('refresh-indicator').classList.contains('show')`;
    assert.equal(await page.evaluate(marker), false);
    fs.writeFileSync(path.join(fx.docs, 'img/shot.png'), icon('128x128.png'));
    await waitFor(() => page.evaluate(marker), { what: 'the refresh marker' });
    await page.evaluate(`document.getElementById('refresh-btn').click()`);
    await waitFor(() => page.evaluate(`(() => { const i = document.querySelector('img[alt="shot"]');
      return i.src !== ${JSON.stringify(shot)} && i.naturalWidth === 128; })()`), { what: 'the changed image' });
    // Only the changed image got a new address; the others load from the ones the page holds.
    const changed = await srcOf(page, 'shot');
    assert.equal(changed.split('?')[0], shot.split('?')[0]);
    assert.notEqual(changed, shot);
  } finally {
    await app.close();
    fs.rmSync(fx.tmp, { recursive: true, force: true });
  }
});

test('Always is remembered apart from the preferences and holds for a new window', async () => {
  const fx = makeFixture();
  const app = await launch([fx.readme], { cwd: fx.docs });
  try {
    const page = await app.page(labelFor(fx.readme));
    await waitFor(() => page.evaluate(barText), { what: 'the local images bar' });
    await page.evaluate(`document.getElementById('local-images-always').click()`);
    await waitFor(() => page.evaluate(`document.querySelector('img[alt="shot"]').naturalWidth > 0`), { what: 'the image' });

    await page.evaluate(`window.quillora.invoke('create_new_window_command', { filePath: ${JSON.stringify(fx.other)} })`);
    const other = await app.page(labelFor(fx.other));
    await waitFor(() => other.evaluate(`document.querySelector('img[alt="shot"]').naturalWidth > 0`), { what: 'the image without asking' });
    assert.equal(await other.evaluate(barText), null);

    const store = JSON.parse(fs.readFileSync(path.join(app.home, 'data/io.quillora.Quillora/.quillora.dat'), 'utf8'));
    assert.equal(store.show_local_images, true);
    if (store.preferences) {
      assert.deepEqual(Object.keys(store.preferences).sort(),
        ['font_size', 'show_line_numbers', 'theme', 'window_height', 'window_width', 'word_wrap']);
    }
  } finally {
    await app.close();
    fs.rmSync(fx.tmp, { recursive: true, force: true });
  }
});
