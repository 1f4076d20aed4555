// Every page command through the real bridge and dispatcher of the running program: a table of
// requests with the result or refusal each must give.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fixtures, launch, stopDisplay, waitFor } from './lib/app.mjs';

after(() => stopDisplay());

test('each command answers through the bridge with its result or error text', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-commands-'));
  const doc = path.join(tmp, 'doc.md');
  fs.writeFileSync(doc, '# Doc\n');
  const missing = path.join(tmp, 'missing.md');
  const app = await launch([doc], { cwd: tmp });
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content h1')`), { what: 'render' });
    const label = await page.evaluate('window.quillora.currentWindow.label');
    const call = (command, args) => page.evaluate(`window.quillora.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})
        .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))`);
    const is = (v) => (r) => r.ok && assert.deepEqual(r.value, v);
    const matches = (re) => (r) => r.ok && assert.match(String(r.value), re);
    const fails = (re) => (r) => !r.ok && (re instanceof RegExp ? assert.match(r.error, re) : assert.equal(r.error, re));
    const payload = { source: 'e2e', file_path: doc, kind: 'markdown', line: null, percent: 0.5 };
    const cases = [
      ['read_file', { path: doc }, is('# Doc\n')],
      ['read_file', { path: missing }, fails(/^Failed to read file: No such file or directory/)],
      ['read_file_bytes_b64', { path: doc }, is(Buffer.from('# Doc\n').toString('base64'))],
      ['write_file', { path: path.join(tmp, 'new.md'), content: 'x' }, is(null)],
      ['write_file', { path: path.join(tmp, 'no/such/dir.md'), content: 'x' }, fails(/^Failed to write file: /)],
      ['is_writable', { path: doc }, is(true)],
      ['is_writable', { path: missing }, fails(/^Failed to get metadata: /)],
      ['edit_availability', { path: doc }, is({ editable: true, reason: null })],
      ['read_file_for_editing', { path: doc }, (r) => r.ok && assert.equal(r.value.content, '# Doc\n') && assert.match(r.value.version, /^6-[0-9a-f]{16}$/)],
      ['read_file_for_editing', { path: missing }, fails(/^Cannot edit: No such file or directory/)],
      ['file_version', { path: doc }, matches(/^6-[0-9a-f]{16}$/)],
      ['save_file', { path: doc, content: '# Other\n', expectedVersion: '6-0000000000000000' }, fails('File changed on disk')],
      ['render_file_to_html', { path: doc, theme: 'light' }, is('<h1>Doc</h1>\n')],
      ['render_file_to_html', { path: missing, theme: 'light' }, fails(/^Failed to stat file: /)],
      ['render_file_to_html', { path: doc }, fails('invalid args `theme` for command `render_file_to_html`: command render_file_to_html missing required key theme')],
      ['parse_markdown', { content: '# x' }, is('<h1>x</h1>\n')],
      ['parse_markdown_with_theme', { content: '*x*', theme: 'dark' }, is('<p><em>x</em></p>\n')],
      ['parse_json_with_theme', { content: '[1,]', theme: 'light' }, fails(/^Invalid JSON: .* line 1 column \d+$/)],
      ['parse_yaml_with_theme', { content: 'a: 1', theme: 'light' }, matches(/^<div class="highlight"><pre><code class="language-yaml">/)],
      ['format_json_pretty', { content: '{"b":1,"a":[true,null]}' }, is('{\n  "a": [\n    true,\n    null\n  ],\n  "b": 1\n}')],
      ['layout_json', { content: '{"b":1.10,"a":[true,null]}\n' }, is('{\n  "b": 1.10,\n  "a": [\n    true,\n    null\n  ]\n}\n')],
      ['layout_json', { content: '{"a":1' }, fails(/^Invalid JSON: .* line 1 column \d+$/)],
      ['get_syntax_css', { theme: 'drac' }, matches(/^\/\*[^]*base16-ocean\.dark/)],
      ['start_file_watcher', { filePath: doc, windowLabel: label }, is(null)],
      ['stop_file_watcher', { windowLabel: label }, is(null)],
      ['save_window_size', { width: 1000, height: 700 }, is(null)],
      ['save_window_size', { width: -1, height: 700 }, fails(/^invalid args `width` for command `save_window_size`: /)],
      ['get_preferences', {}, (r) => r.ok && assert.equal(r.value.window_width, 1000)],
      ['save_preferences', { preferences: { theme: 'dark', window_width: 900, window_height: 800, font_size: null, word_wrap: null, show_line_numbers: null } }, is(null)],
      ['save_preferences', { preferences: { theme: 'dark' } }, fails(/^invalid args `preferences` for command `save_preferences`: /)],
      ['broadcast_theme_change', { theme: 'light' }, is(null)],
      ['broadcast_scroll_link', { enabled: 'true' }, fails(/^invalid args `enabled` for command `broadcast_scroll_link`: invalid type: string "true", expected a boolean$/)],
      ['broadcast_scroll_link', { enabled: true }, is(null)],
      ['broadcast_scroll_sync', { payload }, is(null)],
      ['refresh_preview', { window: 'markdown-nowhere' }, is(null)],
      ['print_window', { window: 'markdown-nowhere' }, is(null)],
      ['get_opened_files', {}, is([])],
      ['clear_opened_files', {}, is(null)],
      ['remove_window_from_tracking', { windowLabel: 'markdown-nowhere' }, is(null)],
      ['debug_dump_state', {}, matches(/^AppState Debug:\n- setup_complete: true\n- opened_files: \[\]\n- open_windows: \{/)],
      ['get_file_path_from_window_label', {}, is(doc)],
      ['get_all_windows', {}, is([{ label, title: 'Quillora - doc.md', file_path: 'File window' }])],
      ['focus_window', { windowLabel: 'markdown-nowhere' }, fails('Window not found')],
      ['show_window', { windowLabel: 'markdown-nowhere' }, is(null)],
      ['focus_window', { windowLabel: label }, is(null)],
      ['create_new_window_command', {}, matches(/^markdown-[0-9a-f-]{36}$/)],
      ['create_new_window_command', { filePath: doc }, is(label)],
      ['open_editor_window', { filePath: doc, previewWindow: label }, is(null)],
      ['no_such_command', {}, fails('Command no_such_command not found')],
      ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, fails(/^Not allowed to open url file:/)],
      ['plugin:fs|read_file', {}, fails('Command plugin:fs|read_file not allowed by ACL')],
    ];
    for (const [command, args, check] of cases) {
      const result = await call(command, args);
      const verdict = check(result);
      assert.notEqual(verdict, false, `${command} ${JSON.stringify(args)} gave ${JSON.stringify(result)}`);
    }
    assert.equal((await app.labels()).length, 3);  // the document, the new empty window and the editor
  } finally {
    await app.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('large answers arrive whole as text, once; an unchanged rendering is not sent again', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-commands-'));
  // Every kind of character that JSON or HTML would escape, well over the size that travels inline.
  const line = 'quote " backslash \\ tab \t control \u0001 separator \u2028 é 𝄞 <b>&amp;</b>\n';
  const text = path.join(tmp, 'big.txt');
  fs.writeFileSync(text, line.repeat(8000));
  const bytes = Buffer.alloc(600 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) % 256;
  const binary = path.join(tmp, 'doc.pdf');
  fs.writeFileSync(binary, bytes);
  const app = await launch([text], { cwd: tmp });
  try {
    const page = await app.page('markdown-file-');
    await waitFor(() => page.evaluate(`!!document.querySelector('#markdown-content pre')`), { what: 'render' });
    // Parked answers are read by the bridge with XMLHttpRequest; note what it reads.
    await page.evaluate(`(() => {
      window.__results = [];
      const open = XMLHttpRequest.prototype.open;
      XMLHttpRequest.prototype.open = function (method, url, ...rest) {
        if (String(url).includes('/result/')) window.__results.push(String(url));
        return open.call(this, method, url, ...rest);
      };
    })()`);
    const fetched = () => page.evaluate('window.__results');
    const before = 0;

    assert.equal(await page.evaluate(`window.quillora.invoke('read_file', { path: ${JSON.stringify(text)} })`), line.repeat(8000));
    assert.equal(await page.evaluate(`window.quillora.invoke('read_file_bytes_b64', { path: ${JSON.stringify(binary)} })`), bytes.toString('base64'));
    assert.equal((await fetched()).length, before + 2);

    // The rendering the page already holds comes back without crossing again, and equal.
    const render = `window.quillora.invoke('render_file_to_html', { path: ${JSON.stringify(text)}, theme: document.documentElement.dataset.theme || 'light' })`;
    const again = await page.evaluate(`(async () => {
      const [a, b] = [await ${render}, await ${render}];
      return { same: a === b, length: a.length, escaped: a.includes('é 𝄞 &lt;b&gt;&amp;amp;&lt;/b&gt;') };
    })()`);
    assert.deepEqual(again, { same: true, length: again.length, escaped: true });
    assert.ok(again.length > 300 * 1024);
    assert.equal((await fetched()).length, before + 2);

    // A parked answer is read once; an unknown token is refused.
    const status = (url) => page.evaluate(`new Promise((resolve) => {
      const r = new XMLHttpRequest();
      r.open('GET', ${JSON.stringify(url)});
      r.onload = () => resolve(r.status);
      r.onerror = () => resolve('error');
      r.send();
    })`);
    assert.notEqual(await status((await fetched()).at(-1)), 200);
    assert.notEqual(await status('quillora://localhost/result/' + '0'.repeat(32)), 200);
  } finally {
    await app.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
