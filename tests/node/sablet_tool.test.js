// The `sablet` command-line tool: renderer chosen by extension, standard input, error reporting.
//   node --test tests/node/sablet_tool.test.js
// The tool is $SABLET, else the newest one built (see sablet-tools.js).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

const { findSabletTool } = require('./sablet-tools.js');
const findTool = () => findSabletTool('sablet', 'SABLET');

const tool = findTool();
let dir;

function sablet(args, input) {
  const result = spawnSync(tool, args, { input, encoding: 'utf8' });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

function file(name, content) {
  const full = path.join(dir, name);
  fs.writeFileSync(full, content);
  return full;
}

before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sablet-tool-'));
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

test('render chooses the renderer by the lower-cased extension after the last dot', () => {
  const markdown = '# T\n\n<b>x</b> \'q\'\n';
  const asMarkdown = '<h1>T</h1>\n<p>x \'q\'</p>\n';
  const asText = '<div class="markdown-body"><pre class="plain-text"># T\n\n&lt;b&gt;x&lt;/b&gt; &#039;q&#039;\n</pre></div>';
  const cases = [
    ['doc.md', asMarkdown],
    ['README', asMarkdown],
    ['.json', asMarkdown],       // the only dot is the first character: no extension
    ['notes.markdown', asMarkdown],
    ['NOTES.TXT', asText],
    ['a.b.txt', asText],
  ];
  for (const [name, expected] of cases) {
    const result = sablet(['render', file(name, markdown)]);
    assert.equal(result.status, 0, `${name}: ${result.stderr}`);
    assert.equal(result.stdout, expected, name);
  }
  // JSON files go to their view, whose errors come back as the command's error; YAML files are
  // shown as written, one that does not read with the reader's message on the view.
  const bad = sablet(['render', file('data.Json', '{"a": [1, \n')]);
  assert.notEqual(bad.status, 0);
  assert.ok(bad.stderr.startsWith('Invalid JSON: '), bad.stderr);
  assert.equal(bad.stdout, '');
  for (const name of ['archive.tar.yml', 'c.YAML']) {
    const result = sablet(['render', file(name, '{"a": [1, \n')]);
    assert.equal(result.status, 0, `${name}: ${result.stderr}`);
    assert.match(result.stdout, /^<div class="highlight" data-parse-error="Invalid YAML: [^"]* at line \d+ column \d+"><pre><code class="language-yaml">/, name);
  }
});

test('render reads standard input as Markdown and ignores the theme', () => {
  const input = '```json\n{"a": 1}\n```\n\n[x](javascript:alert(1))\n';
  const plain = sablet(['render', '-'], input);
  assert.equal(plain.status, 0);
  assert.ok(plain.stdout.startsWith('<div class="highlight"><pre><code class="language-json">'));
  assert.ok(plain.stdout.endsWith('<p><a href="#">x</a></p>\n'));
  for (const theme of ['light', 'dark', 'system', 'drac']) {
    assert.equal(sablet(['render', '--theme', theme, '-'], input).stdout, plain.stdout, theme);
  }
});

test('render reports unreadable files with the command error texts', () => {
  const cases = [
    [path.join(dir, 'missing.md'), 'Failed to stat file: '],
    [dir, 'Failed to read file: '],
    [file('latin1.md', Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a])), 'Failed to read file: '],
    [file('overlong.txt', Buffer.from([0xc0, 0xaf])), 'Failed to read file: '],
    [file('surrogate.md', Buffer.from([0xed, 0xa0, 0x80])), 'Failed to read file: '],
  ];
  for (const [target, prefix] of cases) {
    const result = sablet(['render', target]);
    assert.equal(result.status, 1, target);
    assert.ok(result.stderr.startsWith(prefix), `${target}: ${result.stderr}`);
    assert.equal(result.stdout, '');
  }
  const invalidStdin = spawnSync(tool, ['render', '-'], { input: Buffer.from([0xff, 0x0a]) });
  assert.equal(invalidStdin.status, 1);
  assert.ok(invalidStdin.stderr.toString().startsWith('Failed to read file: '));
});

test('css and highlight', () => {
  for (const key of ['light', 'dark', 'system', 'drac']) {
    const css = sablet(['css', key]);
    assert.equal(css.status, 0);
    assert.ok(css.stdout.length > 0);
  }
  const highlighted = sablet(['highlight', 'JSON', file('h.json', '{"a": "<b>"}\r\n[1]')]);
  assert.equal(highlighted.status, 0, highlighted.stderr);
  assert.equal(highlighted.stdout.split('\n').length, 3);  // two lines, each ending in "\n"
  assert.ok(!highlighted.stdout.includes('<b>') && !highlighted.stdout.includes('\r'));
  assert.equal(sablet(['highlight', 'json', '-'], '{}\n').status, 0);
  const unknown = sablet(['highlight', 'no-such-language', '-'], 'x\n');
  assert.equal(unknown.status, 1);
  assert.ok(unknown.stderr.length > 0);
});

test("the developers' guide lists the fence words the tool gives", () => {
  const guide = fs.readFileSync(path.join(root, 'DEVELOPING.md'), 'utf8');
  const listed = guide.match(/<!-- fence words: begin -->\n([\s\S]*?)<!-- fence words: end -->/);
  assert.ok(listed, 'DEVELOPING.md has no fence word list');
  const fences = sablet(['fences']);
  assert.equal(fences.status, 0, fences.stderr);
  assert.equal(listed[1], fences.stdout, 'paste the output of `sablet fences` into DEVELOPING.md');
});

test('usage errors', () => {
  for (const args of [[], ['render'], ['render', '--theme'], ['render', 'a', 'b'], ['css'], ['highlight', 'json'], ['fences', 'x'],
    ['frobnicate']]) {
    const result = sablet(args);
    assert.equal(result.status, 2, args.join(' '));
    assert.ok(result.stderr.includes('usage:'), args.join(' '));
  }
});
