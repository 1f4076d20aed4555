// Which form a JSON or YAML document is shown in: as its author wrote it (the default) or its
// canonical form (JSON with its keys sorted and its numbers and strings in one form, YAML's value
// tree written again), chosen for each kind with the toolbar's form button or Ctrl+U and kept by
// the program for every window. And the bar that says why a YAML document shown as written does
// not read: its view carries the parser's message in `data-parse-error`, and the text is shown all
// the same.
//
// The module owns the chosen forms; the button and the bar show them.

import { Commands } from '../shared/protocol.js';
import { showNotice } from './notice.js';

export const FORM_KINDS = Object.freeze(['json', 'yaml']);

// The parser's message the view in `content` carries, or null.
export function parseProblemOf(content) {
  const view = content.querySelector('.highlight[data-parse-error]');
  return view ? view.getAttribute('data-parse-error') : null;
}

// `button` toggles the form, `bar` tells the parse problem; `kind()` is the kind shown and
// `reshow()` shows the document again in the form now chosen.
export function createDataForm({ bridge, button, bar, kind, reshow }) {
  const canonical = { json: false, yaml: false };

  function showButton() {
    const k = kind();
    const applies = FORM_KINDS.includes(k);
    button.hidden = !applies;
    button.setAttribute('aria-pressed', String(applies && canonical[k]));
  }

  return {
    // Reads the forms chosen; without them every document is shown as written.
    async load() {
      try {
        const chosen = await bridge.invoke(Commands.getCanonicalViews);
        for (const k of FORM_KINDS) canonical[k] = Boolean(chosen && chosen[k] === true);
      } catch (err) {
        console.error('Failed to read the chosen document forms:', err);
      }
    },
    canonical: (k) => FORM_KINDS.includes(k) && canonical[k],
    // A document is in `content`: the button shows for JSON and YAML, the bar for a view that did
    // not read.
    documentShown(content) {
      showButton();
      const problem = FORM_KINDS.includes(kind()) ? parseProblemOf(content) : null;
      bar.hidden = problem === null;
      bar.querySelector('.parse-problem-text').textContent = problem ?? '';
    },
    async toggle() {
      const k = kind();
      if (!FORM_KINDS.includes(k)) return;
      canonical[k] = !canonical[k];
      showButton();
      try {
        await bridge.invoke(Commands.setCanonicalView, { kind: k, canonical: canonical[k] });
      } catch (err) {
        console.error('Failed to keep the document form:', err);
        showNotice('The form chosen could not be kept for other windows.');
      }
      await reshow();
    },
  };
}
