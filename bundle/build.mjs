// Bundles the pages' libraries into minified ES modules, one file each: the editing surface's
// (codemirror.mjs beside this file), the viewer's formula typesetter (math.mjs: KaTeX with its
// stylesheet and fonts inlined) and its diagram drawer (diagrams.mjs: Mermaid). Run by the build
// as `node bundle/build.mjs OUTFILE [surface|math|diagrams]`; the page tests import the build
// functions to serve the same modules.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));

const common = {
  bundle: true,
  format: 'esm',
  minify: true,
  // The oldest web engine the program builds against (Qt 6.4's) is based on Chromium 102.
  target: 'chrome102',
  legalComments: 'none',
  logLevel: 'warning',
};

export async function buildSurfaceBundle(outfile) {
  await esbuild.build({ ...common, entryPoints: [path.join(here, 'codemirror.mjs')], outfile });
}

// KaTeX's stylesheet as text, its WOFF2 fonts inlined: the engine takes the first format it reads,
// so the WOFF and TrueType copies are never fetched and stay out of the bundle.
async function katexStylesheet() {
  const result = await esbuild.build({
    entryPoints: [path.join(here, '..', 'node_modules', 'katex', 'dist', 'katex.min.css')],
    bundle: true,
    minify: true,
    write: false,
    loader: { '.woff2': 'dataurl' },
    external: ['*.woff', '*.ttf'],
    logLevel: 'warning',
    outdir: 'out',
  });
  return result.outputFiles.find((file) => file.path.endsWith('.css')).text;
}

export async function buildMathBundle(outfile) {
  const css = await katexStylesheet();
  const cssModule = {
    name: 'katex-css',
    setup(build) {
      build.onResolve({ filter: /^katex-css$/ }, () => ({ path: 'katex-css', namespace: 'katex-css' }));
      build.onLoad({ filter: /.*/, namespace: 'katex-css' }, () => ({ contents: css, loader: 'text' }));
    },
  };
  await esbuild.build({ ...common, entryPoints: [path.join(here, 'math.mjs')], plugins: [cssModule], outfile });
}

export async function buildDiagramsBundle(outfile) {
  await esbuild.build({ ...common, entryPoints: [path.join(here, 'diagrams.mjs')], outfile });
}

const BUILDS = { surface: buildSurfaceBundle, math: buildMathBundle, diagrams: buildDiagramsBundle };

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const build = BUILDS[process.argv[3] ?? 'surface'];
  if (!process.argv[2] || !build) {
    console.error('usage: node bundle/build.mjs OUTFILE [surface|math|diagrams]');
    process.exit(2);
  }
  await build(path.resolve(process.argv[2]));
}
