// What the screenshot scripts do to a viewer page: capture it once the view has settled, and
// switch its theme and the system's colour scheme.
import fs from 'node:fs';
import path from 'node:path';
import { sleep } from '../../tests/e2e/lib/app.mjs';

export function screenControls(page, out) {
  return {
    // Two frames for the change to be painted, then a pause for lazy blocks and transitions.
    async shot(name) {
      await page.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
      await sleep(300);
      const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
      const file = path.join(out, `${name}.png`);
      fs.writeFileSync(file, Buffer.from(data, 'base64'));
      console.log(file);
    },
    setScheme: (value) => page.send('Emulation.setEmulatedMedia', { media: '', features: [{ name: 'prefers-color-scheme', value }] }),
    setTheme: (theme) => page.evaluate(`document.getElementById('theme-btn').click();
      document.querySelector('.theme-option[data-theme="${theme}"]').click()`),
  };
}
