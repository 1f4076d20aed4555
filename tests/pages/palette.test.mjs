// Both pages take their colours from the one shared palette: under every theme and colour scheme
// the editor shows the same colours as the viewer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openViewer, waitForCall, DEFAULT_PREFS } from './lib/viewer.mjs';
import { openEditor } from './editor-harness.mjs';

let server;
let origin;
let browser;
before(async () => {
  ({ server, origin } = await startServer());
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  server?.close();
});

const PALETTE = ['--bg-color', '--text-color', '--border-color', '--toolbar-bg', '--toolbar-border', '--button-hover-bg'];
const colours = (page, surface) => page.evaluate(([names, selector]) => {
  const root = getComputedStyle(document.documentElement);
  const el = getComputedStyle(document.querySelector(selector));
  return [...names.map((n) => root.getPropertyValue(n).trim()), el.backgroundColor, el.color];
}, [PALETTE, surface]);

test('the editor shows the viewer\'s colours in every theme and colour scheme', async () => {
  const cases = [['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'light'], ['system', 'dark']];
  for (const [theme, scheme] of cases) {
    const viewer = await openViewer(browser, origin, { colorScheme: scheme,
      answers: { get_preferences: () => ({ ...DEFAULT_PREFS, theme }), get_file_path_from_window_label: '/d/a.md' } });
    const editor = await openEditor(browser, { path: '/d/a.md', files: { '/d/a.md': 'text' }, prefs: { ...DEFAULT_PREFS, theme } });
    try {
      await waitForCall(viewer, 'start_file_watcher');
      await editor.page.emulateMedia({ colorScheme: scheme });
      const seen = await colours(viewer.page, 'body');
      assert.equal(seen.every(Boolean), true, `${theme}: ${seen}`);
      assert.deepEqual(await colours(editor.page, '.cm-editor'), seen, `${theme} under ${scheme}`);
    } finally {
      await viewer.close();
      await editor.context.close();
    }
  }
});
