// The licence notice shipped for the embedded grammars must list exactly the grammars embedded.
//   node --test tests/node/grammar-licenses.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

test('GRAMMAR-LICENSES.md is up to date', () => {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'licenses-')), 'GRAMMAR-LICENSES.md');
  execFileSync(process.execPath, [path.join(root, 'sablet-core/tools/embed-grammars.mjs'), '--licenses', out]);
  const committed = fs.readFileSync(path.join(root, 'sablet-core/GRAMMAR-LICENSES.md'), 'utf8');
  assert.equal(committed, fs.readFileSync(out, 'utf8'),
    'regenerate with: node sablet-core/tools/embed-grammars.mjs --licenses sablet-core/GRAMMAR-LICENSES.md');
});
