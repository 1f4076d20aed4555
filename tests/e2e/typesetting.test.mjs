// Formulas and diagrams in the real window: every formula typeset, every diagram drawn as an SVG,
// in each of the four themes (screenshots kept for looking at when QUILLORA_SCREENSHOTS names a
// folder).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fixtures, launch, stopDisplay, waitFor } from './lib/app.mjs';
import { screenControls } from '../../bench/lib/screens.mjs';

after(() => stopDisplay());

const file = path.join(fixtures, 'math', 'formulas-and-diagrams.md');

const STATE = `(() => {
  const content = document.querySelector('#markdown-content');
  const formulas = [...content.querySelectorAll('.math')];
  const diagrams = [...content.querySelectorAll('pre > code.language-mermaid')].map((c) => c.parentElement);
  const outside = [...content.querySelectorAll('p, li, h1, h2')].map((e) => {
    const copy = e.cloneNode(true);
    copy.querySelectorAll('.math').forEach((m) => m.remove());
    return copy.textContent;
  }).join(' ');
  return JSON.stringify({
    formulas: formulas.length,
    typeset: formulas.filter((f) => f.querySelector('.katex') && !f.querySelector('.katex-error')).length,
    diagrams: diagrams.length,
    drawn: diagrams.filter((d) => d.querySelector(':scope > .diagram-drawing > svg')).length,
    background: [...new Set(diagrams.map((d) => JSON.parse(d.dataset.drawnIn || '{}').background))],
    themeBackground: getComputedStyle(document.documentElement).getPropertyValue('--bg-color').trim(),
    dollars: (outside.match(/\\$/g) || []).length,
    width: document.querySelector('.content-wrapper').scrollWidth <= document.querySelector('.content-wrapper').clientWidth,
  });
})()`;

test('inline and display formulas are typeset and three diagrams drawn, in every theme', async () => {
  const app = await launch([file]);
  const out = process.env.QUILLORA_SCREENSHOTS;
  try {
    const page = await app.page('markdown-file-');
    const state = async () => JSON.parse(await page.evaluate(STATE));
    const first = await waitFor(async () => {
      const s = await state();
      return s.formulas > 0 && s.typeset === s.formulas && s.drawn === 3 ? s : null;
    }, { timeout: 60000, what: 'formulas typeset and diagrams drawn' });
    // Four formulas; the escaped price is the one dollar left in the text.
    assert.deepEqual({ ...first, background: undefined, themeBackground: undefined },
      { formulas: 4, typeset: 4, diagrams: 3, drawn: 3, dollars: 1, width: true, background: undefined, themeBackground: undefined });
    if (out) fs.mkdirSync(out, { recursive: true });
    const screens = out ? screenControls(page, out) : null;
    const backgrounds = new Set();
    for (const theme of ['light', 'dark', 'drac', 'system']) {
      await page.evaluate(`document.getElementById('theme-btn').click();
        document.querySelector('.theme-option[data-theme="${theme}"]').click()`);
      // Every diagram drawn again on the theme's own background.
      const now = await waitFor(async () => {
        const s = await state();
        return s.drawn === 3 && s.background.length === 1 && s.background[0] === s.themeBackground ? s : null;
      }, { timeout: 30000, what: `diagrams drawn in ${theme}` });
      backgrounds.add(now.background[0]);
      if (screens) await screens.shot(`typesetting-${theme}`);
    }
    assert.equal(backgrounds.size, 3);  // light, dark and drac; the system's is light here
  } finally {
    await app.close();
  }
});
