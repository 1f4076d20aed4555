// Starts the real program with its DevTools endpoint on 127.0.0.1 and finds its windows' pages.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { connect } from './cdp.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const fixtures = path.join(repoRoot, 'tests/fixtures');
export const binary = process.env.QUILLORA_BIN || path.join(repoRoot, 'build/release/app/quillora');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(fn, { timeout = 15000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await fn();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

let xvfb = null;
// One X server for the whole test process, unless a display is already there.
export async function ensureDisplay() {
  if (process.env.DISPLAY) return process.env.DISPLAY;
  if (xvfb) return xvfb.display;
  for (let n = 90 + (process.pid % 50); n < 250; n++) {
    if (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) continue;
    const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    const display = `:${n}`;
    try {
      await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${n}`), { timeout: 5000, what: 'Xvfb' });
    } catch (e) {
      proc.kill();
      continue;
    }
    xvfb = { proc, display };
    process.on('exit', () => proc.kill());
    return display;
  }
  throw new Error('no free X display for Xvfb');
}

export function stopDisplay() {
  if (xvfb) {
    xvfb.proc.kill();
    xvfb = null;
  }
}

// Launches quillora (or another build of it: `program`) with args; returns a handle to its pages
// and process.
// `detached` starts the program in a process group of its own, which the test can signal whole
// as a desktop logout or a closed terminal does.
export async function launch(args = [], { cwd = fixtures, env = {}, program = binary, detached = false } = {}) {
  const display = await ensureDisplay();
  const port = await freePort();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-e2e-'));
  const runtimeDir = path.join(home, 'run');
  fs.mkdirSync(runtimeDir, { mode: 0o700 });
  const appEnv = {
      ...process.env,
      DISPLAY: display,
      HOME: home,
      XDG_RUNTIME_DIR: runtimeDir,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...env,
  };
  const proc = spawn(program, args, { cwd, env: appEnv, stdio: ['ignore', 'pipe', 'pipe'], detached });
  let stderr = '';
  let stdout = '';
  proc.stdout.on('data', (d) => { stdout += d; });
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const clients = [];

  const app = {
    proc, port, home, exited, display, env: appEnv,
    get stderr() { return stderr; },
    get stdout() { return stdout; },
    async targets() {
      const res = await fetch(`http://127.0.0.1:${port}/json/list`);
      return (await res.json()).filter((t) => t.type === 'page');
    },
    // Connects to the page of the window whose label matches (a string prefix or a predicate).
    async page(match = () => true, { timeout = 15000 } = {}) {
      const target = await waitFor(async () => {
        for (const t of await app.targets()) {
          if (!t.webSocketDebuggerUrl || !t.url.startsWith('quillora://')) continue;
          const client = await connect(t.webSocketDebuggerUrl);
          let label = null;
          try {
            label = await client.evaluate('window.quillora && window.quillora.currentWindow.label');
          } finally {
            client.close();
          }
          const ok = typeof match === 'function' ? match(label) : (label || '').startsWith(match);
          if (ok) return t;
        }
        return null;
      }, { timeout, what: `a page matching ${match}` });
      const client = await connect(target.webSocketDebuggerUrl);
      clients.push(client);
      await client.send('Runtime.enable');
      return client;
    },
    // Labels of all windows whose pages have loaded.
    async labels() {
      const out = [];
      for (const t of await app.targets()) {
        if (!t.webSocketDebuggerUrl || !t.url.startsWith('quillora://')) continue;
        const client = await connect(t.webSocketDebuggerUrl);
        try {
          out.push(await client.evaluate('window.quillora && window.quillora.currentWindow.label'));
        } catch (e) { /* page going away */ } finally {
          client.close();
        }
      }
      return out.sort();
    },
    // Sends key presses to the visible window with this title (xdotool, so they pass through Qt).
    key(title, ...keys) {
      const env = { ...process.env, DISPLAY: display };
      const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env }).toString().trim().split('\n')[0];
      execFileSync('xdotool', ['windowfocus', '--sync', id], { env });  // no window manager under Xvfb: focus directly
      execFileSync('xdotool', ['key', '--clearmodifiers', ...keys], { env });
    },
    // Window title as the X server knows it (set by the page through the bridge).
    windowTitles() {
      try {
        const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Quillora'], { env: { ...process.env, DISPLAY: display } })
          .toString().trim().split('\n').filter(Boolean);
        return ids.map((id) => execFileSync('xdotool', ['getwindowname', id], { env: { ...process.env, DISPLAY: display } }).toString().trim());
      } catch (e) {
        return [];
      }
    },
    async close() {
      for (const c of clients) c.close();
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
  return app;
}

// True when a PNG has more than one colour (ImageMagick reports the spread of its pixels).
export function pngIsBlank(file) {
  const out = execFileSync('convert', [file, '-format', '%[fx:standard_deviation]', 'info:']).toString().trim();
  return Number(out) < 0.01;
}

// Proportional set size of a process and all its descendants, in MiB.
export function pssMiB(pid) {
  const tree = (p) => {
    let children = [];
    try { children = fs.readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number); } catch (e) { /* gone */ }
    return [p, ...children.flatMap(tree)];
  };
  return tree(pid).reduce((sum, p) => {
    try { return sum + Number(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]); } catch (e) { return sum; }
  }, 0) / 1024;
}
