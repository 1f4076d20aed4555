// Start-up and memory against peer Markdown viewers that also use Qt WebEngine.
// For each program and document: time from process start to the document painted in a web view
// (seen through the DevTools endpoint, the same way for every program), and total PSS of all
// processes with one document and with five. Medians over RUNS. Run through bench/peers/peers.sh.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { binary, ensureDisplay, sleep, stopDisplay } from '../../tests/e2e/lib/app.mjs';
import { connect } from '../../tests/e2e/lib/cdp.mjs';
import { median } from '../lib/measure.mjs';

const [small, large, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 5);
const marker = (file) => fs.readFileSync(file, 'utf8').match(/^#+\s+(.+)$/m)[1].trim().slice(0, 40);

const programs = {
  quillora: (files) => [binary, files.slice(0, 1)],
  ghostwriter: (files) => ['ghostwriter', files.slice(0, 1)],
  retext: (files) => ['retext', ['--preview', ...files]],
};

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

function tree(pid) {
  const out = [pid];
  try {
    for (const c of fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) out.push(...tree(Number(c)));
  } catch (e) { /* gone */ }
  return out;
}
const pss = (pids) => pids.reduce((sum, pid) => {
  try { return sum + Number(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]); } catch (e) { return sum; }
}, 0) / 1024;

async function painted(port, text, t0, timeout = 60000) {
  while (performance.now() - t0 < timeout) {
    try {
      for (const t of await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) {
        if (t.type !== 'page' || !t.webSocketDebuggerUrl) continue;
        const c = await connect(t.webSocketDebuggerUrl);
        // A heading check stays cheap on a huge page (innerText would lay the page out each time).
        const ok = await c.evaluate(`[...document.querySelectorAll('h1')].some((h) => h.textContent.includes(${JSON.stringify(text)})) ?
            new Promise((r) => requestAnimationFrame(() => r(true))) : false`).catch(() => false);
        c.close();
        if (ok) return performance.now() - t0;
      }
    } catch (e) { /* not up yet */ }
    await sleep(20);
  }
  return null;
}

// Both peers keep their web-engine preview off by default: ghostwriter shows no preview until it
// is toggled, and retext previews in a plain text browser unless told to use the web engine. Their
// own settings files, in the throwaway home, turn the preview on.
function writeSettings(name, configHome) {
  const files = {
    ghostwriter: ['ghostwriter/ghostwriter.conf', '[Preview]\nhtmlPreviewOpen=true\n'],
    retext: ['ReText project/ReText.conf', '[General]\nuseWebEngine=true\n'],
  };
  if (!files[name]) return;
  const [file, text] = files[name];
  fs.mkdirSync(path.dirname(path.join(configHome, file)), { recursive: true });
  fs.writeFileSync(path.join(configHome, file), text);
}

async function start(name, files, display) {
  const port = await freePort();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `peer-${name}-`));
  fs.mkdirSync(path.join(home, 'run'), { mode: 0o700 });
  writeSettings(name, path.join(home, 'config'));
  const [cmd, args] = programs[name](files);
  const env = {
    ...process.env, DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: path.join(home, 'run'),
    XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
    QTWEBENGINE_DISABLE_SANDBOX: '1', QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  };
  const t0 = performance.now();
  const proc = spawn(cmd, args, { env, stdio: 'ignore' });
  return { proc, port, t0, home, env, cmd };
}

async function stop(p) {
  p.proc.kill('SIGTERM');
  await sleep(300);
  try { p.proc.kill('SIGKILL'); } catch (e) { /* gone */ }
  fs.rmSync(p.home, { recursive: true, force: true });
}

const display = await ensureDisplay();
const fmt = (x, unit) => (x === null ? 'n/a' : `${x.toFixed(0)} ${unit}`);
const results = {};
for (const name of Object.keys(programs)) {
  try { execFileSync('which', [programs[name]([])[0]]); } catch (e) { console.log(`${name}: not installed, skipped`); continue; }
  for (const [label, file] of [['small', small], ['large', large]]) {
    const times = [];
    const mem = [];
    for (let i = 0; i < runs; i++) {
      const p = await start(name, [file], display);
      times.push(await painted(p.port, marker(file), p.t0));
      await sleep(1500);
      mem.push(pss(tree(p.proc.pid)));
      await stop(p);
      // A page that never shows the document will not show it in the next runs either (retext's
      // web-engine preview takes its HTML through setHtml, which refuses content over 2 MB).
      if (times[0] === null) {
        console.log(`${name} ${label}: document not painted within 60 s; further runs skipped`);
        break;
      }
    }
    results[`${name}/${label}`] = { paint: median(times), pss1: median(mem) };
    console.log(`${name} ${label}: first paint ${fmt(median(times), 'ms')}, PSS one document ${fmt(median(mem), 'MiB')}`);
  }
  // Five documents: quillora gets them in one process (later starts hand over); the peers as they open them.
  const copies = Array.from({ length: 5 }, (_, i) => {
    const f = path.join(os.tmpdir(), `peer-doc-${i}.md`);
    fs.copyFileSync(small, f);
    return f;
  });
  const procs = [];
  if (name === 'retext') {
    procs.push(await start(name, copies, display));
  } else if (name === 'quillora') {
    const first = await start(name, copies.slice(0, 1), display);
    procs.push(first);
    await painted(first.port, marker(small), first.t0);
    for (const f of copies.slice(1)) execFileSync(binary, [f], { env: first.env });
  } else {
    for (const f of copies) procs.push(await start(name, [f], display));
  }
  await sleep(5000);
  const total = procs.reduce((sum, p) => sum + pss(tree(p.proc.pid)), 0);
  console.log(`${name}: PSS with five documents ${fmt(total, 'MiB')}`);
  results[`${name}/five`] = { pss5: total };
  for (const p of procs) await stop(p);
  for (const f of copies) fs.rmSync(f, { force: true });
}
stopDisplay();

// Each peer's figure divided by quillora's: above 1 means quillora is faster or smaller.
const rows = [
  ['first paint, small', 'small', 'paint'], ['first paint, large', 'large', 'paint'],
  ['PSS one document, small', 'small', 'pss1'], ['PSS one document, large', 'large', 'pss1'],
  ['PSS five documents', 'five', 'pss5'],
];
const peers = Object.keys(programs).filter((n) => n !== 'quillora');
console.log(`\n${'peer / quillora'.padEnd(26)}${peers.map((p) => p.padStart(13)).join('')}`);
for (const [title, doc, key] of rows) {
  const own = results[`quillora/${doc}`]?.[key];
  const cells = peers.map((p) => {
    const theirs = results[`${p}/${doc}`]?.[key];
    return (own && theirs ? `${(theirs / own).toFixed(2)}x` : 'n/a').padStart(13);
  });
  console.log(`${title.padEnd(26)}${cells.join('')}`);
}
