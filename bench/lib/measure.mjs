// What the benchmarks share: the middle and the high figures of a set of timings, and the
// Markdown corpus most of them read, the Node.js API documentation that Debian's nodejs and
// nodejs-doc packages ship, concatenated (about 3.5 MB).
//
//   median(xs), percentile(xs, f)   the value at f (0..1) of the sorted values, nulls left out; the
//                                   median is the upper middle one of an even count; null when
//                                   there are no values
//   nodeApiCorpus(file)             writes the corpus to file and returns file; throws, saying
//                                   what to install, when no document is installed
//   nodeApiDocs()                   the documents, in the order the corpus joins them
//   recordsJson(mb)                 JSON text of about mb megabytes on one line: an object whose
//                                   items are small records of every kind of value
//
// The shell scripts use them as commands:
//   node bench/lib/measure.mjs node-api-corpus FILE   writes the corpus, prints how many documents
//   node bench/lib/measure.mjs median VALUE...        prints the median of the numbers
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

export function percentile(xs, f) {
  const sorted = xs.filter((x) => x !== null && x !== undefined).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * f))] : null;
}

export const median = (xs) => percentile(xs, 0.5);

export function nodeApiDocs() {
  let list = '';
  for (const pkg of ['nodejs', 'nodejs-doc']) {
    try { list += execFileSync('dpkg', ['-L', pkg], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }); } catch (e) { /* not installed */ }
  }
  return [...new Set(list.split('\n').filter((p) => /\/api\/[^/]*\.md$/.test(p)))].sort();
}

export function nodeApiCorpus(file) {
  const docs = nodeApiDocs();
  if (docs.length === 0) throw new Error('no Node.js API Markdown found (install nodejs or nodejs-doc)');
  fs.writeFileSync(file, docs.map((d) => fs.readFileSync(d)).join('\n'));
  return file;
}

export function recordsJson(mb) {
  const items = [];
  let size = 0;
  for (let i = 0; size < mb * 1048576; i++) {
    const item = { id: i, name: `item-${i}`, active: i % 3 === 0, score: i * 1.25, tags: ['a', 'b', `t${i % 17}`], owner: null,
      nested: { depth: 2, path: `/data/${i}/file.json` } };
    size += JSON.stringify(item).length + 1;
    items.push(item);
  }
  return JSON.stringify({ items });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [what, ...args] = process.argv.slice(2);
  if (what === 'node-api-corpus' && args.length === 1) {
    try {
      nodeApiCorpus(args[0]);
      console.log(nodeApiDocs().length);
    } catch (e) {
      console.error(`bench: ${e.message}`);
      process.exit(1);
    }
  } else if (what === 'median' && args.length > 0 && args.every((a) => a.trim() !== '' && Number.isFinite(Number(a)))) {
    console.log(median(args.map(Number)));
  } else {
    console.error('usage: node bench/lib/measure.mjs node-api-corpus FILE | median VALUE...');
    process.exit(2);
  }
}
