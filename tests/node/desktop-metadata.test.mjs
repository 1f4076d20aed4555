// The desktop entry, the AppStream metadata, the package's changelog and the program tell the
// same story: the same kinds of document, the same version.
//   node --test tests/node/desktop-metadata.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const read = (p) => fs.readFileSync(path.join(root, p), 'utf8');
const desktop = read('app/resources/io.quillora.Quillora.desktop');
const metainfo = read('app/resources/io.quillora.Quillora.metainfo.xml');

const desktopKey = (key) => desktop.match(new RegExp(`^${key}=(.*)$`, 'm'))?.[1];

test('the metadata offers exactly the MIME types of the desktop entry, which opens a file with them', () => {
  const entryTypes = desktopKey('MimeType').split(';').filter(Boolean).sort();
  const metaTypes = [...metainfo.matchAll(/<mediatype>([^<]+)<\/mediatype>/g)].map((m) => m[1]).sort();
  assert.deepEqual(metaTypes, entryTypes);
  for (const kind of ['text/markdown', 'application/json', 'application/yaml', 'text/plain', 'application/pdf']) {
    assert.ok(entryTypes.includes(kind), `${kind} is offered`);
  }
  assert.match(desktopKey('Exec'), /^quillora %[fFuU]$/);
  assert.equal(metainfo.match(/<launchable type="desktop-id">([^<]+)</)[1], 'io.quillora.Quillora.desktop');
});

test('the newest release of the metadata and of the changelog is the version the program reports', () => {
  const project = read('CMakeLists.txt').match(/project\(quillora VERSION ([0-9.]+)/)[1];
  const program = read('app/core/launch/cli.hpp').match(/kVersion = "([^"]+)"/)[1];
  const release = metainfo.match(/<release version="([^"]+)" date="(\d{4}-\d\d-\d\d)"/);
  const changelog = read('packaging/changelog').match(/^quillora \(([^)]+)\)/)[1];
  assert.equal(program, project);
  assert.ok(release, 'the metadata lists a release with a date');
  assert.equal(release[1], project);
  assert.equal(changelog, project);
});
