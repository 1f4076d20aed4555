// Line numbers beside a line document (JSON, YAML, text), while the reader has them on: the
// `show_line_numbers` preference, toggled with the toolbar's Lines button or Ctrl+Shift+L. The
// gutter holds the numbers of the lines in the page only (all of a whole view, the present ones of
// a windowed view, standing where the first of them does) and writes them as generated content,
// so find, selections and copies never meet them.
//
// The module owns whether numbers are on and the gutter element.

import { Commands } from '../shared/protocol.js';

export const NUMBERED_KINDS = Object.freeze(['json', 'yaml', 'txt']);

// The numbers of lines [first, last) (0-based), one a line.
export function numbersText(first, last) {
  const out = new Array(Math.max(0, last - first));
  for (let i = first; i < last; i++) out[i - first] = String(i + 1);
  return out.join('\n');
}

// The numbers of the lines that rows [first, last) of a folded window show.
function rowNumbersText(lineWindow, first, last) {
  const out = new Array(Math.max(0, last - first));
  for (let row = first; row < last; row++) out[row - first] = String(lineWindow.lineOfRow(row) + 1);
  return out.join('\n');
}

// Lines of a whole view's text: a last line without text after the final break is not one.
export function lineCountOf(text) {
  if (text.length === 0) return 0;
  let count = 1;
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) count++;
  return text.endsWith('\n') ? count - 1 : count;
}

// `button` toggles the numbers; `content` holds the document, `kind()` is its kind and
// `lines.shown()` its line window, when it comes as one.
export function createLineNumbers({ bridge, button, content, kind, lines }) {
  let on = false;
  let gutter = null;

  function block() {
    if (!NUMBERED_KINDS.includes(kind())) return null;
    return content.querySelector('.highlight > pre') || content.querySelector('.markdown-body > pre.plain-text');
  }

  function remove() {
    const pre = gutter?.parentElement?.querySelector(':scope > pre');
    if (pre) pre.style.paddingLeft = '';
    gutter?.parentElement?.classList.remove('with-line-numbers');
    gutter?.remove();
    gutter = null;
  }

  function render() {
    const pre = on ? block() : null;
    if (!pre) {
      remove();
      return;
    }
    const holder = pre.querySelector(':scope > code') || pre;
    const lineWindow = lines.shown();
    const range = lineWindow ? lineWindow.present() : { first: 0, last: lineCountOf(holder.textContent) };
    const total = lineWindow ? lineWindow.lineCount : range.last;
    if (gutter && gutter.parentElement !== pre.parentElement) remove();
    if (!gutter) {
      gutter = document.createElement('div');
      gutter.className = 'line-gutter';
      gutter.setAttribute('aria-hidden', 'true');
      pre.before(gutter);
      pre.parentElement.classList.add('with-line-numbers');
    }
    const style = getComputedStyle(pre);
    gutter.style.fontFamily = style.fontFamily;
    gutter.style.fontSize = style.fontSize;
    gutter.style.lineHeight = style.lineHeight;
    // Wide enough for the longest number of the document, so it does not shift while scrolling.
    gutter.style.width = `${String(Math.max(1, total)).length + 1}ch`;
    gutter.dataset.numbers = lineWindow && lineWindow.rowCount() !== lineWindow.lineCount
      ? rowNumbersText(lineWindow, range.first, range.last)
      : numbersText(range.first, range.last);
    const container = pre.parentElement.getBoundingClientRect();
    const top = lineWindow ? lineWindow.presentTop() : pre.getBoundingClientRect().top + pre.clientTop + parseFloat(style.paddingTop);
    gutter.style.top = `${top - container.top}px`;
    pre.style.paddingLeft = `${gutter.offsetWidth + 12}px`;
  }

  function showButton() {
    const applies = NUMBERED_KINDS.includes(kind());
    button.hidden = !applies;
    button.setAttribute('aria-pressed', String(on));
  }

  return {
    async load() {
      try {
        on = (await bridge.invoke(Commands.getPreferences))?.show_line_numbers === true;
      } catch (err) {
        console.error('Failed to read whether line numbers are shown:', err);
      }
    },
    on: () => on,
    documentShown() {
      showButton();
      render();
    },
    // The lines in the page changed (a line window moved).
    linesChanged: render,
    async toggle() {
      if (!NUMBERED_KINDS.includes(kind())) return;
      on = !on;
      showButton();
      render();
      try {
        const preferences = await bridge.invoke(Commands.getPreferences);
        await bridge.invoke(Commands.savePreferences, { preferences: { ...preferences, show_line_numbers: on } });
      } catch (err) {
        console.error('Failed to save whether line numbers are shown:', err);
      }
    },
  };
}
