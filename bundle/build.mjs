// Bundles the editing surface's library (codemirror.mjs beside this file) into one minified ES
// module. Run by the build as `node bundle/build.mjs OUTFILE`; the page tests import
// buildSurfaceBundle to serve the same module.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));

export async function buildSurfaceBundle(outfile) {
  await esbuild.build({
    entryPoints: [path.join(here, 'codemirror.mjs')],
    bundle: true,
    format: 'esm',
    minify: true,
    // The oldest web engine the program builds against (Qt 6.4's) is based on Chromium 102.
    target: 'chrome102',
    legalComments: 'none',
    logLevel: 'warning',
    outfile,
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (!process.argv[2]) {
    console.error('usage: node bundle/build.mjs OUTFILE');
    process.exit(2);
  }
  await buildSurfaceBundle(path.resolve(process.argv[2]));
}
