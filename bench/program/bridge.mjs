// What it costs to bring a large command result from the backend into the page, in the real
// program (release build, under Xvfb): render_file_to_html answered from the render cache (the
// HTML only crosses the bridge) and read_file_bytes_b64 for a PDF, timed from the page.
// Usage: node bench/program/bridge.mjs [REPEATS] [PROGRAM...]   (default 5 repeats, the median counts;
// several programs, for example an earlier build, are measured one after another in the same run
// and compared with the first)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, stopDisplay, waitFor } from '../../tests/e2e/lib/app.mjs';
import { median, nodeApiCorpus, recordsJson } from '../lib/measure.mjs';

const repeats = Number(process.argv[2] || 5);
const programs = process.argv.slice(3);
if (programs.length === 0) programs.push(process.env.QUILLORA_BIN || 'build/release/app/quillora');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-bridge-bench-'));

function json(mb) {
  const file = path.join(work, `data-${mb}.json`);
  fs.writeFileSync(file, recordsJson(mb));
  return file;
}

// A plain PDF of many text pages, about `mb` megabytes, written directly.
function pdf(mb) {
  const pages = Math.max(1, Math.round(mb * 1048576 / 60000));
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  for (let p = 0; p < pages; p++) {
    let ops = 'BT /F1 9 Tf 40 800 Td 11 TL\n';
    for (let l = 0; l < 70; l++) ops += `(Page ${p + 1} line ${l + 1}: ${'lorem ipsum dolor sit amet '.repeat(30)}) '\n`;
    ops += 'ET';
    objects.push(`<< /Length ${ops.length} >>\nstream\n${ops}\nendstream`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length} 0 R >>`);
    kids.push(`${objects.length} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const file = path.join(work, 'doc.pdf');
  fs.writeFileSync(file, out, 'latin1');
  return file;
}

const timed = (page, command, args) => page.evaluate(`(async () => {
  const t0 = performance.now();
  const value = await window.quillora.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});
  return { ms: performance.now() - t0, length: String(value).length };
})()`);

const results = new Map();  // case -> [median ms per program]
const note = (name, ms) => {
  if (!results.has(name)) results.set(name, []);
  results.get(name).push(ms);
};

try {
  const cases = [['Markdown corpus', nodeApiCorpus(path.join(work, 'node-api.md'))], ['JSON 1 MB', json(1)], ['JSON 10 MB', json(10)]];
  const doc = pdf(8);
  for (const program of programs) {
    const app = await launch([], { cwd: work, program: path.resolve(program) });
    try {
      const page = await app.page('markdown-');
      await waitFor(() => page.evaluate(`!!document.querySelector('.welcome-message')`), { what: 'the empty window' });
      for (const [name, file] of cases) {
        const args = { path: file, theme: 'light' };
        const first = await timed(page, 'render_file_to_html', args);  // fills the render cache
        const ms = [];
        for (let i = 0; i < repeats; i++) {
          // Another theme in between, so that each request brings the document's HTML again.
          await timed(page, 'render_file_to_html', { path: file, theme: 'dark' });
          ms.push((await timed(page, 'render_file_to_html', args)).ms);
        }
        note(`${name}, ${(first.length / 1048576).toFixed(1)} MB of HTML from the render cache`, median(ms));
        const same = [];
        for (let i = 0; i < repeats; i++) same.push((await timed(page, 'render_file_to_html', args)).ms);
        note(`${name}, the same rendering asked for again`, median(same));
      }
      const ms = [];
      let length = 0;
      for (let i = 0; i < repeats; i++) ({ ms: ms[i], length } = await timed(page, 'read_file_bytes_b64', { path: doc }));
      note(`PDF ${(fs.statSync(doc).size / 1048576).toFixed(1)} MB as ${(length / 1048576).toFixed(1)} MB of base64`, median(ms));
    } finally {
      await app.close();
    }
  }
  console.log(`${os.cpus().length} cores; medians of ${repeats}; programs: ${programs.join(', ')}`);
  for (const [name, ms] of results) {
    const ratios = ms.slice(1).map((m) => `${(ms[0] / m).toFixed(1)}x`);
    console.log(`${name}: ${ms.map((m) => `${m.toFixed(0)} ms`).join(' | ')}${ratios.length ? `  (first/others: ${ratios.join(', ')})` : ''}`);
  }
} finally {
  stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
}
