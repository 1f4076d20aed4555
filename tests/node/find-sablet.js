// Where the node tests find the `sablet` command-line tool: $SABLET when set, else the newest of
// the build trees that build it (build/release, build/debug, build/asan, build/bench; see
// CMakePresets.json). Throws with what to do when none has it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const trees = ['release', 'debug', 'asan', 'bench'];

function findSablet() {
  if (process.env.SABLET) return process.env.SABLET;
  const candidates = trees
    .map((dir) => path.join(root, 'build', dir, 'sablet-core', 'sablet'))
    .filter((file) => fs.existsSync(file))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs);
  if (candidates.length === 0) throw new Error('sablet tool not built (set SABLET or run scripts/build release)');
  return candidates[0];
}

module.exports = { findSablet };
