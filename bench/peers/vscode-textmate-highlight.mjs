// Tokenizes a file with the reference TextMate engine (vscode-textmate on vscode-oniguruma), using
// the same grammar set as our highlighter. Prints the tokenizing time on standard error.
//   node bench/peers/vscode-textmate-highlight.mjs SCOPE FILE
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const vsctm = require(path.join(root, 'node_modules/vscode-textmate'));
const onig = require(path.join(root, 'node_modules/vscode-oniguruma'));
const { selectGrammars } = await import(path.join(root, 'sablet-core/tools/embed-grammars.mjs'));

const [scope, file] = process.argv.slice(2);
await onig.loadWASM(fs.readFileSync(path.join(root, 'node_modules/vscode-oniguruma/release/onig.wasm')).buffer);
const texts = new Map((await selectGrammars()).map((e) => [e.scope, e.text]));
const registry = new vsctm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (s) => new onig.OnigScanner(s),
    createOnigString: (s) => new onig.OnigString(s),
  }),
  loadGrammar: async (s) => (texts.has(s) ? vsctm.parseRawGrammar(texts.get(s), `${s}.json`) : null),
});
const grammar = await registry.loadGrammar(scope);
const text = fs.readFileSync(file, 'utf8');
const t0 = performance.now();
let state = vsctm.INITIAL;
let tokens = 0;
for (const line of text.split('\n')) {
  const r = grammar.tokenizeLine(line, state);
  state = r.ruleStack;
  tokens += r.tokens.length;
}
console.error(`vscode-textmate ${scope}: ${tokens} tokens in ${((performance.now() - t0) / 1000).toFixed(3)} s`);
