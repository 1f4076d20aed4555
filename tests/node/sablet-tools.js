// Where the node tests find the sablet command-line tools (`sablet`, `sablet-scopes`): the
// variable given ($SABLET, $SABLET_SCOPES) when set, else the newest build of the tool in the build
// trees that make it (build/release, build/debug, build/asan, build/bench; see CMakePresets.json).
// Throws with what to do when none has it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const trees = ['release', 'debug', 'asan', 'bench'];

function findSabletTool(name, variable) {
  if (process.env[variable]) return process.env[variable];
  const candidates = trees
    .map((dir) => path.join(root, 'build', dir, 'sablet-core', name))
    .filter((file) => fs.existsSync(file))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs);
  if (candidates.length === 0) throw new Error(`${name} not built (set ${variable} or run scripts/build release)`);
  return candidates[0];
}

module.exports = { findSabletTool };
